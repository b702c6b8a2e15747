#!/usr/bin/env bash
# Does a write cost more in a large vault? PUTS sequential PUTs of KIB KiB each (one curl, one
# file after another) through the WebDAV server (bench/dav_serve, durability on) into a vault
# that already holds 0, 20,000 and 100,000 files (seeded by `dav_serve --seed`, not by PUTs).
# Prints the median of REPEAT runs per size and its ratio to the empty vault's time.
#
#   bench/dav_put_scaling.sh [BUILD_DIR]   (default: build; needs target dav_serve)
#   env: COUNTS ("0 20000 100000"), PUTS (300), KIB (4), REPEAT (3), WORK (temp folder),
#        FTP (0; 1 serves the vault from pyftpdlib on loopback instead of a local folder)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"

COUNTS="${COUNTS:-0 20000 100000}"
PUTS="${PUTS:-300}"
KIB="${KIB:-4}"
REPEAT="${REPEAT:-3}"
FTP="${FTP:-0}"
work="${WORK:-$(mktemp -d /tmp/dav-put-scaling.XXXXXX)}"
source "$root/bench/bench_common.sh"
find_dav_serve "${1:-$root/build}"

mkdir -p "$work/data"
for i in $(seq 1 "$PUTS"); do head -c "$((KIB * 1024))" /dev/urandom > "$work/data/f$i.bin"; done
files=$(cd "$work/data" && ls | sed "s|^|$work/data/|" | paste -sd, -)

ftp_port=""
if [ "$FTP" = 1 ]; then
    mkdir -p "$work/ftproot"
    coproc FTPD { exec /usr/bin/python3 "$root/tests/store/ftp/ftp_test_server.py" --root "$work/ftproot" \
        --user bench --password bench --log /dev/null 2>/dev/null; }
    read -r ftp_port <&"${FTPD[0]}"
    pids+=("$FTPD_PID")
fi

# Serves a fresh vault seeded with $1 files; sets `url` and `serve_pid`.
start_server() {
    local port vault="$work/vault"
    rm -rf "$vault" "$work/ftproot/vault"
    mkdir -p "$vault"
    if [ -n "$ftp_port" ]; then
        coproc SERVE { QV_FTP_USER=bench QV_FTP_PASSWORD=bench exec "$serve" --ftp "$ftp_port" vault --quiet --seed "$1"; }
    else
        coproc SERVE { exec "$serve" "$vault" --quiet --seed "$1"; }
    fi
    read -r port <&"${SERVE[0]}"
    read -r url <&"${SERVE[0]}"
    serve_pid=$SERVE_PID
    wait_port "$port"
}
stop_server() {
    kill "$serve_pid"
    wait "$serve_pid" 2>/dev/null || true
}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

declare -A seconds
for count in $COUNTS; do
    : > "$work/times"
    for r in $(seq 1 "$REPEAT"); do
        start_server "$count"
        curl -sf -X MKCOL "$url/put/" -o /dev/null
        load=$(cut -d' ' -f1 /proc/loadavg)
        t0=$(now)
        curl -sf --no-progress-meter -T "{$files}" "$url/put/" >/dev/null
        t1=$(now)
        echo "$(calc "$t1 - $t0")" >> "$work/times"
        echo "vault of $count files, run $r: $(calc "$t1 - $t0") s (load $load)" >&2
        stop_server
    done
    seconds[$count]=$(median < "$work/times")
done

first=${COUNTS%% *}
printf '\n%-12s %12s %14s %10s\n' files seconds ms_per_put ratio
for count in $COUNTS; do
    s=${seconds[$count]}
    printf '%-12s %12.3f %14.2f %10.2f\n' "$count" "$s" "$(calc "$s * 1000 / $PUTS")" \
        "$(calc "$s / ${seconds[$first]}")"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "($PUTS sequential PUTs of $KIB KiB, median of $REPEAT runs; ratio to a vault of $first files)"
