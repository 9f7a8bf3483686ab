#!/bin/bash
# Runs the same start state in two separate processes and compares the dumps byte for byte.
# usage: determinism_test.sh ZUBRIK_SIM WORK_DIR FRAMES...
set -u
sim=$(realpath "$1")
work=$2
shift 2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
"$sim" --scene lab --frames 0 --dump-state start.zst || exit 1
fail=0
for n in "$@"; do
    "$sim" --load-state start.zst --frames "$n" --dump-state a.zst || fail=1
    "$sim" --load-state start.zst --frames "$n" --dump-state b.zst || fail=1
    if cmp -s a.zst b.zst; then
        echo "$n frames: identical"
    else
        echo "FAIL: $n frames: the two runs differ"
        fail=1
    fi
    if cmp -s a.zst start.zst; then
        echo "FAIL: $n frames: nothing changed"
        fail=1
    fi
done
exit $fail
