#!/bin/bash
# Counts the simulation's instructions with callgrind, which repeats to the instruction on a busy machine:
# per frame of the update pass and of the whole simulated frame for the built-in scenes, per live particle,
# and the scaling series' cost per live particle from a least-squares fit. The frames run on one thread
# (--threads 1): callgrind runs one thread at a time, so a threaded run's count of the main thread says
# little.
# usage: bench/count_instructions.sh [ZUBRIK_SIM] [FRAMES]   (defaults: the release build's, 100 frames)
set -u
sim=${1:-build/release/tools/zubrik-sim/zubrik-sim}
frames=${2:-100}
if ! command -v valgrind >/dev/null || ! command -v callgrind_annotate >/dev/null; then
    echo "count_instructions: valgrind is not installed (apt install valgrind)" >&2
    exit 2
fi
if [ ! -x "$sim" ]; then
    echo "count_instructions: no zubrik-sim at '$sim' (build it with ./scripts/build.sh release)" >&2
    exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

scenes="empty mixed dust water dense fire lava mixed:10000 mixed:30000 mixed:100000 mixed:200000"

# One run: "<scene> <mean live> <update pass per frame> <simulated frame per frame>" into $work/<n>.row.
count() {
    local scene=$1 out=$work/$2
    if ! valgrind --tool=callgrind --callgrind-out-file="$out.cg" "$sim" --scene "$scene" --frames "$frames" \
        --threads 1 --bench >"$out.txt" 2>"$out.err"; then
        echo "count_instructions: the run of '$scene' failed:" >&2
        cat "$out.err" >&2
        return 1
    fi
    callgrind_annotate --inclusive=yes "$out.cg" >"$out.ann" 2>/dev/null
    local live pass whole
    live=$(awk '/^live particles/ {print $3}' "$out.txt")
    pass=$(awk '/[: ]update_pass\(FrameBuffer/ {gsub(",", "", $1); print $1; exit}' "$out.ann")
    whole=$(awk '/[: ]simulate_frame\(FrameBuffer/ {gsub(",", "", $1); print $1; exit}' "$out.ann")
    echo "$scene $live ${pass:-0} ${whole:-0}" >"$out.row"
}

n=0
for scene in $scenes; do
    count "$scene" "$n" &
    n=$((n + 1))
done
wait
cat "$work"/*.row >"$work/rows" 2>/dev/null
if [ "$(wc -l <"$work/rows")" -ne "$n" ]; then
    echo "count_instructions: some runs gave no figures" >&2
    exit 1
fi

awk -v frames="$frames" '
    { scene[NR] = $1; live[NR] = $2; pass[NR] = $3 / frames; whole[NR] = $4 / frames; if ($1 == "empty") empty = pass[NR] }
    END {
        printf "%-14s %12s %16s %18s %18s %12s\n", "scene", "mean live", "update pass (M)", "simulated frame (M)", "per live particle", "whole/live"
        for (i = 1; i <= NR; i++) {
            per = live[i] > 0 ? sprintf("%.0f", (pass[i] - empty) / live[i]) : "-"
            wper = live[i] > 0 ? sprintf("%.0f", whole[i] / live[i]) : "-"
            printf "%-14s %12.1f %16.3f %18.3f %18s %12s\n", scene[i], live[i], pass[i] / 1e6, whole[i] / 1e6, per, wper
            if (scene[i] ~ /^mixed:/) { k++; x[k] = live[i]; y[k] = pass[i] }
        }
        if (k < 2) exit
        for (i = 1; i <= k; i++) { mx += x[i] / k; my += y[i] / k }
        for (i = 1; i <= k; i++) { sxy += (x[i] - mx) * (y[i] - my); sxx += (x[i] - mx) ^ 2 }
        slope = sxy / sxx
        printf "scaling series fit: %.0f instructions per live particle plus %.3f M a frame (update pass, %d frames)\n",
               slope, (my - slope * mx) / 1e6, frames
        printf "(per live particle above: the update pass less the empty frame'"'"'s, over the mean live count;\n"
        printf " whole frame per live particle: the simulated frame over the mean live count)\n"
    }' "$work/rows"
