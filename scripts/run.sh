#!/usr/bin/env bash
# Sets up the machine, builds everything in build/ and starts the desktop application
# (or, where it was not built, shows the vault status through the command-line front).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)"
if [ -x build/src/desktop/quillvex ]; then
  exec build/src/desktop/quillvex
elif [ -x build/src/cli/quillvex-cli ]; then
  exec build/src/cli/quillvex-cli status
fi
echo "No front was built." >&2
exit 1
