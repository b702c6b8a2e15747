#!/usr/bin/env bash
# Peak memory and time of one large PUT and GET through the Quillvex WebDAV server
# (bench/dav_serve), on a local vault and on an FTP vault (pyftpdlib on loopback). The
# content is a reproducible pseudo-random stream (AES-CTR of zeros), sent with a known
# length; the GET is timed to /dev/null, and a second GET is compared by SHA-256 with what
# was sent, so no plaintext copy is kept on disk:
# only the sealed blob (and, for FTP, the server's copy and the transfer's temporary file).
#
# Memory: the server's resident size when idle (after start) and its peak (VmHWM) after the
# GET, from /proc; the figure that matters is peak minus idle.
#
#   bench/large_file_memory.sh [BUILD_DIR]      (default: build; needs target dav_serve)
#   env: LOCAL_GIB (8), FTP_GIB (2), WORK (a folder with room for the blobs)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
serve="$build/bench/dav_serve"
[ -x "$serve" ] || { echo "missing $serve: cmake --build $build --target dav_serve" >&2; exit 1; }
LOCAL_GIB="${LOCAL_GIB:-8}"
FTP_GIB="${FTP_GIB:-2}"
work="${WORK:-$(mktemp -d "$root/build/large-bench.XXXXXX")}"
mkdir -p "$work"
need_gib=$((LOCAL_GIB > 2 * FTP_GIB ? LOCAL_GIB + 1 : 2 * FTP_GIB + 1))
avail_gib=$(($(df --output=avail -k "$work" | tail -1) / 1048576))
[ "$avail_gib" -gt "$need_gib" ] || { echo "need $need_gib GiB free in $work, have $avail_gib" >&2; exit 1; }

source "$root/bench/bench_common.sh"

# N bytes of a fixed pseudo-random stream.
content() { (openssl enc -aes-128-ctr -K 000102030405060708090a0b0c0d0e0f -iv 0 -nosalt < /dev/zero 2>/dev/null || true) | head -c "$1"; }
kib() { awk -v key="$2" '$1 == key":" { print $2 }' "/proc/$1/status"; }

# Runs one PUT and GET of $2 GiB against a dav_serve started with the arguments after $2.
measure() {
    local label="$1" gib="$2"
    shift 2
    local bytes=$((gib << 30)) port url t0 t1 t2 idle peak expected got
    expected=$(content "$bytes" | sha256sum | cut -d' ' -f1)
    coproc SERVE { exec "$serve" "$@" --quiet; }
    read -r port <&"${SERVE[0]}"
    read -r url <&"${SERVE[0]}"
    pids+=("$SERVE_PID")
    wait_port "$port"
    idle=$(kib "$SERVE_PID" VmRSS)
    t0=$(now)
    content "$bytes" | curl -sf -T - -H "Content-Length: $bytes" -H "Transfer-Encoding:" \
        "$url/big.bin" -o /dev/null
    t1=$(now)
    curl -sf "$url/big.bin" -o /dev/null
    t2=$(now)
    # Compared in a second GET: hashing in the timed one would time the hash.
    got=$(curl -sf "$url/big.bin" | sha256sum | cut -d' ' -f1)
    peak=$(kib "$SERVE_PID" VmHWM)
    kill "$SERVE_PID"
    wait "$SERVE_PID" 2>/dev/null || true
    [ "$got" = "$expected" ] && same=identical || same=DIFFERENT
    printf '%-6s %4s GiB  put %7.1f s (%6.1f MB/s)  get %7.1f s (%6.1f MB/s)  idle %6.1f MiB  peak %6.1f MiB  peak-idle %6.1f MiB  %s\n' \
        "$label" "$gib" "$(calc "$t1 - $t0")" "$(calc "$bytes / 1e6 / ($t1 - $t0)")" \
        "$(calc "$t2 - $t1")" "$(calc "$bytes / 1e6 / ($t2 - $t1)")" \
        "$(calc "$idle / 1024")" "$(calc "$peak / 1024")" "$(calc "($peak - $idle) / 1024")" "$same"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
mkdir -p "$work/local"
measure local "$LOCAL_GIB" "$work/local"
rm -rf "$work/local"

if [ "$FTP_GIB" -gt 0 ]; then
    mkdir -p "$work/ftp-root" "$work/tmp"
    coproc FTP { exec /usr/bin/python3 "$root/tests/store/ftp/ftp_test_server.py" --root "$work/ftp-root" \
        --user bench --password bench-only --log /dev/null; }
    read -r ftp_port <&"${FTP[0]}"
    pids+=("$FTP_PID")
    QV_FTP_USER=bench QV_FTP_PASSWORD=bench-only TMPDIR="$work/tmp" \
        measure ftp "$FTP_GIB" --ftp "$ftp_port" vault
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
