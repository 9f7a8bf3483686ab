#!/bin/sh
# zubrik-sim --load/--save/--thumb: a save written after some frames loads back and is written again byte for
# byte; the thumbnail has its header; a corrupt save stops the run with status 2 and the loader's message.
set -eu
sim=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$sim" --scene lab --frames 5 --save "$dir/a.sav" --thumb "$dir/a.thm"
[ "$(head -c 4 "$dir/a.sav")" = "fuCK" ]
[ "$(head -c 8 "$dir/a.thm" | od -An -tx1 | tr -d ' \n')" = "5368497416048860" ]
"$sim" --load "$dir/a.sav" --frames 0 --save "$dir/b.sav"
cmp "$dir/a.sav" "$dir/b.sav"
"$sim" --load "$dir/a.sav" --frames 3 --stats > "$dir/stats"
grep -q '^total [1-9]' "$dir/stats"
printf 'fuCK\030\004\001\001\377\377\377\377abcd' > "$dir/bad.sav"
rc=0
"$sim" --load "$dir/bad.sav" --frames 0 2> "$dir/err" || rc=$?
[ "$rc" -eq 2 ]
grep -q "Simulation corrupted" "$dir/err"
printf 'fuCK\031\004\001\001\000\000\000\000abcd' > "$dir/new.sav"
rc=0
"$sim" --load "$dir/new.sav" 2> "$dir/err" || rc=$?
[ "$rc" -eq 2 ]
grep -q "Simulation from a newer version" "$dir/err"
echo ok
