#!/bin/sh
# Runs the shield's detection study once and keeps its table and per-second scores.
# Takes about 8 minutes (four runs with a 30-second calibration each); bounded at 15.
#   bench/shield/run_study.sh [build-folder] [repetitions]
set -eu
build=${1:-build}
repetitions=${2:-2}
here=$(cd "$(dirname "$0")" && pwd)
out="$here/results"
mkdir -p "$out"
timeout 900 "$build/bench/shield_study" --repetitions "$repetitions" \
    --csv "$out/scores.csv" | tee "$out/table.md"
