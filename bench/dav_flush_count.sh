#!/usr/bin/env bash
# How many flushes does an uploaded small file cost? Serves an empty local vault
# (bench/dav_serve, durability on) under `strace -f -c`, PUTs COUNT files of KIB KiB with curl
# (PARALLEL transfers at once), stops the server and prints its fsync/fdatasync calls per file.
# The goal: at most one blob flush per file plus flushes shared by the writes that arrive
# together (the folder of the new blobs, the journal).
#
#   bench/dav_flush_count.sh [BUILD_DIR]   (default: build; needs target dav_serve and strace)
#   env: COUNT (300), KIB (4), PARALLEL (4), WORK (temp folder)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
command -v strace >/dev/null || { echo "strace is not installed" >&2; exit 1; }

COUNT="${COUNT:-300}"
KIB="${KIB:-4}"
PARALLEL="${PARALLEL:-4}"
work="${WORK:-$(mktemp -d /tmp/dav-flush-count.XXXXXX)}"
source "$root/bench/bench_common.sh"
find_dav_serve "${1:-$root/build}"

mkdir -p "$work/data" "$work/vault"
for i in $(seq 1 "$COUNT"); do head -c "$((KIB * 1024))" /dev/urandom > "$work/data/f$i.bin"; done
files=$(cd "$work/data" && ls | sed "s|^|$work/data/|" | paste -sd, -)

coproc SERVE { exec strace -f -c -e trace=fsync,fdatasync,syncfs,sync -o "$work/strace.txt" \
    "$serve" "$work/vault" --quiet; }
read -r port <&"${SERVE[0]}"
read -r url <&"${SERVE[0]}"
pids+=("$SERVE_PID")
wait_port "$port"
curl -sf -X MKCOL "$url/up/" -o /dev/null
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
curl -sf --no-progress-meter --parallel --parallel-max "$PARALLEL" -T "{$files}" "$url/up/" >/dev/null
# The server (strace's child) stops, storing the index whole and removing the journal (a
# few flushes more), and strace then writes its table.
kill -TERM "$(pgrep -P "$SERVE_PID")"
wait "$SERVE_PID" 2>/dev/null || true

cat "$work/strace.txt"
awk -v count="$COUNT" '$NF ~ /^(fsync|fdatasync|syncfs|sync)$/ { n[$NF] = $4; total += $4 }
    END { for (k in n) printf "%s: %d calls, %.2f per file\n", k, n[k], n[k] / count;
          printf "all flushes: %d, %.2f per file (%d files, lock included)\n", total, total / count, count }' \
    "$work/strace.txt"
