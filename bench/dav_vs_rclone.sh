#!/usr/bin/env bash
# Side-by-side throughput of the Quillvex WebDAV server (bench/dav_serve over a vault folder)
# and its closest peer, `rclone serve webdav` over an rclone crypt remote. Same machine, same
# clients, same data:
#   (a) one 256 MiB file: PUT, then GET (curl), then RANGES requests of 1 MiB each at random
#       offsets (the same offsets for every server; the step's figure is one request's mean);
#   (b) 2,000 files of 4 KiB: `rclone copy --transfers 4` in, `rclone lsjson -R`, then
#       `rclone copy --transfers 4` back out;
#   (c) the same files again, PUT and then GET by curl with 4 parallel transfers;
#   (d) 200 files of 1 MiB, PUT and then GET by curl with 4 parallel transfers.
# rclone's WebDAV client spaces its requests (it sends a MKCOL, a PUT and a PROPFIND per
# copied file), so (b) mostly times the client, as a mounted drive would; (c) and (d) keep
# the server busy and time the server.
# Prints the median of REPEAT alternating runs per step and the Quillvex/peer throughput ratio.
#
#   bench/dav_vs_rclone.sh [BUILD_DIR]     (default: build-dav; needs target dav_serve)
#   env: REPEAT (3), BIG_MIB (256), SMALL_COUNT (2000), SMALL_KIB (4), MID_COUNT (200),
#        MID_KIB (1024), WORK (temp folder), BIG_ONLY (0; 1 runs step (a) alone), RANGES (20),
#        BASELINE (none; the build folder of another version's dav_serve, for example a
#        worktree of an older commit, run as a third server in the same alternation)
# Each step also reports the server's peak resident memory (VmHWM) at the end of the run.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-dav}"
serve="$build/bench/dav_serve"
[ -x "$serve" ] || { echo "missing $serve: cmake --build $build --target dav_serve" >&2; exit 1; }
baseline_serve="${BASELINE:+$BASELINE/bench/dav_serve}"
[ -z "$baseline_serve" ] || [ -x "$baseline_serve" ] || { echo "missing $baseline_serve" >&2; exit 1; }
kinds=(quillvex rclone)
[ -n "$baseline_serve" ] && kinds+=(baseline)
command -v rclone >/dev/null || { echo "rclone is not installed" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is not installed" >&2; exit 1; }

REPEAT="${REPEAT:-3}"
BIG_MIB="${BIG_MIB:-256}"
SMALL_COUNT="${SMALL_COUNT:-2000}"
SMALL_KIB="${SMALL_KIB:-4}"
MID_COUNT="${MID_COUNT:-200}"
MID_KIB="${MID_KIB:-1024}"
BIG_ONLY="${BIG_ONLY:-0}"
RANGES="${RANGES:-20}"
work="${WORK:-$(mktemp -d /tmp/dav-bench.XXXXXX)}"
source "$root/bench/bench_common.sh"

echo "preparing data in $work" >&2
mkdir -p "$work/data/small" "$work/data/mid"
head -c "$((BIG_MIB << 20))" /dev/urandom > "$work/data/big.bin"
range_offsets=$(python3 -c "import random; r = random.Random(41); print(' '.join(str(r.randrange($((BIG_MIB << 20)) - (1 << 20))) for _ in range($RANGES)))")
make_files() {
    python3 - "$@" <<'PY'
import os, sys
folder, count, kib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(1, count + 1):
    with open(os.path.join(folder, f"f{i}.bin"), "wb") as out:
        out.write(os.urandom(kib * 1024))
PY
}
if [ "$BIG_ONLY" != 1 ]; then
    make_files "$work/data/small" "$SMALL_COUNT" "$SMALL_KIB"
    make_files "$work/data/mid" "$MID_COUNT" "$MID_KIB"
fi
# curl's list syntax for every file of a folder: {a,b,...}
file_list() { (cd "$1" && ls | sed "s|^|$1/|" | paste -sd, -); }
small_files=$(file_list "$work/data/small")
mid_files=$(file_list "$work/data/mid")

# Starts a fresh server of the given kind and sets `url` (no subshell, so its process id
# stays in `pids` for stop_servers).
start_quillvex() { start_dav_serve "$serve"; }
start_baseline() { start_dav_serve "$baseline_serve"; }
start_dav_serve() {
    local vault="$work/run/quillvex"
    mkdir -p "$vault"
    coproc SERVE { exec "$1" "$vault" --quiet; }
    local port
    read -r port <&"${SERVE[0]}"
    # The address with the server's login on the second line; a baseline from before the
    # login prints none.
    read -r -t 5 url <&"${SERVE[0]}" || url="http://127.0.0.1:$port"
    pids+=("$SERVE_PID")
    wait_port "$port"
}
start_rclone() {
    local store="$work/run/crypt"
    mkdir -p "$store"
    local port password
    port="$(free_port)"
    password="$(rclone obscure "$(head -c 24 /dev/urandom | base64)")"
    rclone --config /dev/null serve webdav --addr "127.0.0.1:$port" \
        ":crypt,remote='$store',password='$password':" >/dev/null 2>&1 &
    pids+=("$!")
    wait_port "$port"
    url="http://127.0.0.1:$port"
}
stop_servers() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    pids=()
    rm -rf "$work/run" "$work/out"
}

rc() { rclone --config /dev/null --webdav-url "$1" "${@:2}"; }

# PUTs a folder's files into a new collection with 4 parallel curl transfers, then GETs them
# back the same way and compares; prints the "<name>_put" and "<name>_get" steps.
parallel_put_get() {
    local name="$1" files="$2" count="$3" source="$4" t0 t1
    curl -sf -X MKCOL "$url/$name/" -o /dev/null
    t0=$(now); curl -sf --no-progress-meter --parallel --parallel-max 4 -T "{$files}" "$url/$name/" >/dev/null; t1=$(now)
    echo "${name}_put $(calc "$t1 - $t0")"
    mkdir -p "$work/out/$name"
    t0=$(now)
    curl -sf --no-progress-meter --parallel --parallel-max 4 "$url/$name/f[1-$count].bin" -o "$work/out/$name/f#1.bin"
    t1=$(now)
    echo "${name}_get $(calc "$t1 - $t0")"
    diff -rq "$source" "$work/out/$name" >/dev/null || { echo "$name files differ ($kind)" >&2; exit 1; }
}

# One run of every step against a server kind; prints "step seconds" lines.
run_once() {
    local kind="$1" t0 t1
    "start_$kind"
    mkdir -p "$work/out"
    t0=$(now); curl -sf -T "$work/data/big.bin" "$url/big.bin" -o /dev/null; t1=$(now)
    echo "big_put $(calc "$t1 - $t0")"
    t0=$(now); curl -sf "$url/big.bin" -o "$work/out/big.bin"; t1=$(now)
    echo "big_get $(calc "$t1 - $t0")"
    cmp -s "$work/data/big.bin" "$work/out/big.bin" || { echo "big file differs ($kind)" >&2; exit 1; }
    if [ "$RANGES" -gt 0 ]; then
        local offset first=1
        t0=$(now)
        for offset in $range_offsets; do
            curl -sf -r "$offset-$((offset + 1048575))" "$url/big.bin" -o "$work/out/range.bin"
            if [ "$first" = 1 ]; then
                cmp -s "$work/out/range.bin" <(tail -c +"$((offset + 1))" "$work/data/big.bin" | head -c 1048576) ||
                    { echo "range differs ($kind)" >&2; exit 1; }
                first=0
            fi
        done
        t1=$(now)
        echo "big_range $(calc "($t1 - $t0) / $RANGES")"
    fi
    echo "peak_rss_mib $(awk '$1 == "VmHWM:" { print $2 / 1024 }' "/proc/${pids[0]}/status")"
    if [ "$BIG_ONLY" = 1 ]; then stop_servers; return; fi
    t0=$(now); rc "$url" copy --transfers 4 "$work/data/small" :webdav:small; t1=$(now)
    echo "small_copy_in $(calc "$t1 - $t0")"
    t0=$(now); local listed; listed=$(rc "$url" lsjson -R :webdav:small | grep -c '"Path"'); t1=$(now)
    [ "$listed" -eq "$SMALL_COUNT" ] || { echo "listed $listed files ($kind)" >&2; exit 1; }
    echo "small_list $(calc "$t1 - $t0")"
    t0=$(now); rc "$url" copy --transfers 4 :webdav:small "$work/out/small"; t1=$(now)
    echo "small_read_back $(calc "$t1 - $t0")"
    diff -rq "$work/data/small" "$work/out/small" >/dev/null || { echo "small files differ ($kind)" >&2; exit 1; }
    parallel_put_get direct "$small_files" "$SMALL_COUNT" "$work/data/small"
    parallel_put_get mid "$mid_files" "$MID_COUNT" "$work/data/mid"
    stop_servers
}

steps=(big_put big_get big_range small_copy_in small_list small_read_back direct_put direct_get mid_put mid_get)
[ "$BIG_ONLY" = 1 ] && steps=(big_put big_get big_range)
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# The machine may be shared: the load around the runs says how far the figures can be trusted.
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
declare -A seconds
for kind in "${kinds[@]}"; do : > "$work/$kind.times"; done
# Runs alternate between the servers, so a change in the machine's load falls on all.
for r in $(seq 1 "$REPEAT"); do
    for kind in "${kinds[@]}"; do
        echo "run $r/$REPEAT: $kind, load $(cut -d" " -f1 /proc/loadavg)" >&2
        run_once "$kind" >> "$work/$kind.times"
    done
done
for kind in "${kinds[@]}"; do
    for step in "${steps[@]}"; do
        seconds[$kind.$step]=$(grep "^$step " "$work/$kind.times" | cut -d' ' -f2 | median)
    done
done

big_mb=$(calc "$BIG_MIB * 1048576 / 1000000")
small_mb=$(calc "$SMALL_COUNT * $SMALL_KIB * 1024 / 1000000")
mid_mb=$(calc "$MID_COUNT * $MID_KIB * 1024 / 1000000")
printf '\n%-16s %12s %12s %12s %12s %8s\n' step quillvex_s peer_s quillvex_MB/s peer_MB/s ratio
for step in "${steps[@]}"; do
    case $step in big_range) mb=$(calc "1048576 / 1000000") ;; big_*) mb=$big_mb ;; mid_*) mb=$mid_mb ;; small_list) mb=0 ;; *) mb=$small_mb ;; esac
    q=${seconds[quillvex.$step]}; p=${seconds[rclone.$step]}
    if [ "$mb" = 0 ]; then
        printf '%-16s %12.3f %12.3f %12s %12s %8.2f\n' "$step" "$q" "$p" "-" "-" "$(calc "$p / $q")"
    else
        printf '%-16s %12.3f %12.3f %12.1f %12.1f %8.2f\n' "$step" "$q" "$p" \
            "$(calc "$mb / $q")" "$(calc "$mb / $p")" "$(calc "$p / $q")"
    fi
done
if [ -n "$baseline_serve" ]; then
    printf '\n%-16s %12s %12s %8s   (baseline: %s)\n' step quillvex_s baseline_s ratio "$BASELINE"
    for step in "${steps[@]}"; do
        q=${seconds[quillvex.$step]}; b=${seconds[baseline.$step]}
        printf '%-16s %12.3f %12.3f %8.2f\n' "$step" "$q" "$b" "$(calc "$b / $q")"
    done
fi
for kind in "${kinds[@]}"; do
    echo "$kind peak resident MiB per run: $(grep '^peak_rss_mib ' "$work/$kind.times" | cut -d' ' -f2 | paste -sd' ')"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "(ratio = peer time / quillvex time: above 1 means Quillvex is faster; median of $REPEAT runs)"
