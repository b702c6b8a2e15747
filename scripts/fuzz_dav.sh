#!/usr/bin/env bash
# Fuzzes the WebDAV request path (raw bytes in as one connection's input: HTTP parser, Host
# screen, handler, framing) with libFuzzer under AddressSanitizer and UBSan, for a bounded
# time. Needs clang (apt-get install clang). Crashes and hangs are written to build-dav-fuzz/.
#
#   scripts/fuzz_dav.sh [SECONDS]     (default 300; env JOBS: parallel compile jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
build=build-dav-fuzz
command -v clang++ >/dev/null || { echo "clang++ is missing: apt-get install clang" >&2; exit 1; }

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DQUILLVEX_BUILD_APP=OFF -DQUILLVEX_BUILD_BENCH=OFF -DQUILLVEX_DAV_FUZZER=ON >/dev/null
cmake --build "$build" --target dav_request_fuzzer -j"${JOBS:-$(nproc)}"

corpus="$build/dav-corpus"
mkdir -p "$corpus"
cp -n tests/store/dav/fuzz/corpus/* "$corpus/"
cd "$build"
# -timeout: any single input running longer than 10 s counts as a hang.
./tests/store/dav/dav_request_fuzzer -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -dict=../tests/store/dav/fuzz/dav.dict -print_final_stats=1 dav-corpus
