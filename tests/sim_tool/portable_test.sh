#!/bin/bash
# zubrik-sim built without the x86 vector paths runs the conformance scenes, in every display mode, to the same
# picture and state dump as the fast build.
# usage: portable_test.sh FAST_ZUBRIK_SIM PORTABLE_ZUBRIK_SIM WORK_DIR FRAMES
set -u
fast=$(realpath "$1")
portable=$(realpath "$2")
work=$3
frames=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
# Fire, neutrons from plutonium, sparks on metal and a fan over the lab: the rules' and the glow's rare paths.
cat > busy.txt <<'SCRIPT'
press 60 40 19 5
move 200 60
release
press 300 30 4 6
move 420 50
release
press 100 300 14 2
move 400 300
release
press 150 298 15 1
release
press 480 200 27 0
move 520 200
release
press 250 150 18 4
release
SCRIPT
echo "step $frames" >> busy.txt
fail=0
run() {   # NAME ARGS...: the same run in both builds, compared
    local name=$1
    shift
    "$fast" "$@" --ppm "fast-$name.ppm" --dump-state "fast-$name.zst" || { echo "FAIL: $name: fast build"; fail=1; return; }
    "$portable" "$@" --ppm "portable-$name.ppm" --dump-state "portable-$name.zst" ||
        { echo "FAIL: $name: portable build"; fail=1; return; }
    if cmp -s "fast-$name.ppm" "portable-$name.ppm" && cmp -s "fast-$name.zst" "portable-$name.zst"; then
        echo "$name: identical"
    else
        echo "FAIL: $name: the portable build's frames differ"
        fail=1
    fi
}
for scene in mixed dust water lab; do
    for mode in 0 1 2 3; do
        run "$scene-$mode" --scene "$scene" --display-mode "$mode" --frames "$frames"
    done
done
for mode in 0 2 3; do
    run "busy-$mode" --scene lab --display-mode "$mode" --frames 2 --paint-script busy.txt
done
exit $fail
