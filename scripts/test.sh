#!/usr/bin/env bash
# Sets up the machine, builds everything from scratch in build-test/ and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
rm -rf build-test
# Optimised as a release is, without debug information, which nothing here reads and which
# costs compile and link time; each target's sources compiled in batches
# (QUILLVEX_UNITY_BUILD); the QML compiled to byte code without its C++
# (QUILLVEX_QML_BYTECODE_ONLY).
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DQUILLVEX_UNITY_BUILD=ON -DQUILLVEX_QML_BYTECODE_ONLY=ON
cmake --build build-test --parallel "$(nproc)"
cd build-test
# Desktop view models are tested without a display.
export QT_QPA_PLATFORM=offscreen
ctest --parallel "$(nproc)" --output-on-failure --timeout 600
