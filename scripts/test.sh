#!/usr/bin/env bash
# Sets up the machine, builds everything from scratch in build-test/ and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
rm -rf build-test
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-test --parallel "$(nproc)"
cd build-test
# Desktop view models are tested without a display.
export QT_QPA_PLATFORM=offscreen
ctest --parallel "$(nproc)" --output-on-failure --timeout 600
