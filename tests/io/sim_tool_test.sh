#!/bin/sh
# zubrik-sim --load/--save/--thumb/--png/--gif: a save written after some frames loads back and is written
# again byte for byte; the thumbnail has its header; a corrupt save stops the run with status 2 and the
# loader's message; the picture and the recording decode with ImageMagick at the area's size, one recorded
# frame every --gif-every frames.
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
"$sim" --scene lab --frames 9 --gif-every 4 --gif "$dir/a.gif" --png "$dir/a.png"
[ "$(identify -format '%m %w %h' "$dir/a.png")" = "PNG 544 384" ]
[ "$(identify -format '%m %W %H|' "$dir/a.gif")" = "GIF 544 384|GIF 544 384|GIF 544 384|" ]
rc=0
"$sim" --frames 0 --gif "$dir/none.gif" 2> "$dir/err" || rc=$?
[ "$rc" -eq 1 ] && [ ! -e "$dir/none.gif" ]
grep -q "no frames to record" "$dir/err"
rc=0
"$sim" --gif-every 0 --gif "$dir/none.gif" 2> "$dir/err" || rc=$?
[ "$rc" -eq 2 ]
echo ok
