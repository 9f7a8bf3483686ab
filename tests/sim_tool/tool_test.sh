#!/bin/bash
# Checks zubrik-sim from the outside: usage errors, bad state files, dump round trips, --stats, --ppm and
# --threads.
# usage: tool_test.sh ZUBRIK_SIM WORK_DIR
set -u
sim=$(realpath "$1")
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; fi; }

# Exit status 2 and a one-line message on standard error.
expect_usage_error() {
    local what=$1
    shift
    "$sim" "$@" >out.txt 2>err.txt
    local rc=$?
    check "$what: exit status 2 (got $rc)" '[ $rc -eq 2 ]'
    check "$what: one line on stderr" '[ "$(wc -l <err.txt)" -eq 1 ] && grep -q "^zubrik-sim: " err.txt'
    check "$what: nothing on stdout" '[ ! -s out.txt ]'
}

expect_usage_error "unknown option" --bogus
expect_usage_error "frames not a number" --frames ten
expect_usage_error "negative frames" --frames -1
expect_usage_error "frames without value" --frames
expect_usage_error "display mode 4" --display-mode 4
expect_usage_error "display mode empty" --display-mode ""
expect_usage_error "unknown scene" --scene nowhere
expect_usage_error "no threads" --threads 0
expect_usage_error "more threads than the pool has" --threads 9
expect_usage_error "mixed count not a number" --scene mixed:lots
expect_usage_error "mixed count too large" --scene mixed:208897
expect_usage_error "mixed count negative" --scene mixed:-5
expect_usage_error "mixed count missing" --scene mixed:
expect_usage_error "scene and state together" --scene empty --load-state x.zst
expect_usage_error "missing state file" --load-state does-not-exist.zst
expect_usage_error "state file is a directory" --load-state .
printf 'ZSTATE01' >short.zst
expect_usage_error "short state file" --load-state short.zst

# --help lists every option on standard output and runs nothing.
"$sim" --help >help.txt 2>err.txt
check "help exit status" '[ $? -eq 0 ] && [ ! -s err.txt ]'
check "help lists the options" 'grep -q "^  --scene NAME " help.txt && grep -q "^  --help " help.txt'

# A dump written by the tool, and copies broken in one place each.
"$sim" --scene lab --frames 3 --dump-state lab3.zst >/dev/null
check "dump written" '[ "$(stat -c %s lab3.zst)" -eq 7846668 ]'
check "dump magic" '[ "$(head -c 8 lab3.zst)" = "ZSTATE01" ]'
cp lab3.zst long.zst && printf 'x' >>long.zst
expect_usage_error "long state file" --load-state long.zst
cp lab3.zst magic.zst && printf 'Y' | dd of=magic.zst bs=1 seek=0 conv=notrunc 2>/dev/null
expect_usage_error "wrong magic" --load-state magic.zst
cp lab3.zst element.zst && printf '\x63' | dd of=element.zst bs=1 seek=8 conv=notrunc 2>/dev/null
expect_usage_error "element out of range" --load-state element.zst

# Loading and writing again without a frame gives the same bytes.
"$sim" --load-state lab3.zst --frames 0 --dump-state again.zst
check "round trip exit status" '[ $? -eq 0 ]'
check "round trip is byte-identical" 'cmp -s lab3.zst again.zst'

# Loading draws no random numbers: a run from a loaded dump equals the same run from the built scene.
"$sim" --scene lab --frames 0 --dump-state lab0.zst
"$sim" --scene lab --frames 4 --dump-state built.zst
"$sim" --load-state lab0.zst --frames 4 --dump-state loaded.zst
check "loaded run equals built run" 'cmp -s built.zst loaded.zst'

# --stats: one line per element present, in table order, then the total. The mixed scene holds a band of every
# element, each as many particles as the others (with the 21 elements of the table's first version 4,824 each).
"$sim" --scene mixed --frames 0 --stats >stats.txt
band=$(head -n 1 stats.txt | cut -d' ' -f2)
elements=$(($(wc -l <stats.txt) - 1))
check "stats first line" '[ "$(head -n 1 stats.txt)" = "DUST $band" ]'
check "stats C-4 line" 'grep -qx "C-4 $band" stats.txt'
check "stats bands alike" '[ "$(head -n -1 stats.txt | cut -d" " -f2 | sort -u)" = "$band" ]'
check "stats last line" '[ "$(tail -n 1 stats.txt)" = "total $((band * elements))" ]'
check "stats of 21 elements" '[ "$elements" -ne 21 ] || [ "$band" -eq 4824 ]'
# mixed:N: N particles of every element above the floor (the benchmark's scaling series).
"$sim" --scene mixed:1000 --frames 0 --stats >mixed1000.txt
check "mixed:1000 total" '[ "$(tail -n 1 mixed1000.txt)" = "total 1000" ]'
check "mixed:1000 every element" '[ "$(wc -l <mixed1000.txt)" -eq $((elements + 1)) ]'
"$sim" --scene empty --frames 2 --stats >empty.txt
check "stats of nothing" '[ "$(cat empty.txt)" = "total 0" ]'

# --ppm: the P key's header and byte layout.
"$sim" --scene water --frames 1 --display-mode 0 --ppm frame.ppm
check "ppm size" '[ "$(stat -c %s frame.ppm)" -eq $((15 + 544 * 384 * 3)) ]'
check "ppm header" '[ "$(head -c 15 frame.ppm | od -An -c | tr -d " \n")" = "P6\n544384\n255\n" ]'
# Pixel (100, 100) is WATR, 0x2030D0.
check "ppm pixel" '[ "$(dd if=frame.ppm bs=1 skip=$((15 + (100 * 544 + 100) * 3)) count=3 2>/dev/null | od -An -tx1 | tr -d " \n")" = "2030d0" ]'

# --bench prints its line and succeeds; a write failure is reported and not exit 0.
"$sim" --scene mixed --frames 1 --bench >bench.txt
check "bench line" 'grep -q "^frames 1: .* ms per frame (air .*, update pass .*, display .*)$" bench.txt'
check "bench live line" 'grep -qx "live particles $((band * elements)).0 per frame" bench.txt'

# --threads: the same frames on one thread and on several.
"$sim" --scene dense --frames 40 --threads 1 --dump-state one.st --ppm one.ppm
"$sim" --scene dense --frames 40 --threads 3 --dump-state three.st --ppm three.ppm --bench >threads.txt
check "three threads dump the state of one" 'cmp -s one.st three.st && cmp -s one.ppm three.ppm'
check "bench threads line" 'grep -qx "threads 3" threads.txt'
"$sim" --scene empty --frames 0 --dump-state no/such/dir/x.zst 2>err.txt
rc=$?
check "unwritable dump fails (got $rc)" '[ $rc -ne 0 ] && [ -s err.txt ]'

exit $fail
