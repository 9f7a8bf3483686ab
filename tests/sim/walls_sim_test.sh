#!/bin/sh
# zubrik-sim on the scene with walls of every kind, fans, a charged circuit and an E-wall: two runs give the
# same state dump and the same picture, byte for byte.
set -eu
sim=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for run in a b; do
    "$sim" --scene lab --frames 150 --dump-state "$dir/$run.state" --ppm "$dir/$run.ppm"
done
cmp "$dir/a.state" "$dir/b.state"
cmp "$dir/a.ppm" "$dir/b.ppm"
"$sim" --scene lab --frames 150 --display-mode 0 --ppm "$dir/c.ppm"
"$sim" --scene lab --frames 150 --display-mode 0 --ppm "$dir/d.ppm"
cmp "$dir/c.ppm" "$dir/d.ppm"
echo ok
