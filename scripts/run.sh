#!/usr/bin/env bash
# Sets up the machine, builds the two programs in build/ (no tests, no benchmarks) and starts
# the desktop application. Where no window can be shown (a server, an SSH session), the
# application says so and how to use the command line instead; then the vault's status is
# shown through quillvex-cli.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Each target's sources compiled in batches, as the test command does: a build from scratch
# parses the heavy headers once per batch.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLVEX_BUILD_TESTS=OFF -DQUILLVEX_BUILD_BENCH=OFF -DQUILLVEX_UNITY_BUILD=ON \
  -DQUILLVEX_QML_BYTECODE_ONLY=ON
targets=(quillvex-cli)
if cmake -L -N build | grep -q '^QUILLVEX_BUILD_APP:BOOL=ON'; then
  targets+=(quillvex)
fi
cmake --build build --parallel "$(nproc)" --target "${targets[@]}"
cli=build/src/cli/quillvex-cli
if [ -x build/src/desktop/quillvex ]; then
  status=0
  build/src/desktop/quillvex || status=$?
  # 69: no graphical session; the application has said what to do instead.
  [ "$status" -eq 69 ] || exit "$status"
  echo
fi
echo "The vault of this profile (quillvex-cli status):"
exec "$cli" status
