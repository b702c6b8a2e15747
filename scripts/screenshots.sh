#!/usr/bin/env bash
# Saves a picture of each main state of the desktop window to build-screenshots/shots/ (not
# committed), drawn off-screen with the application's own fonts, for review by eye.
# Usage: scripts/screenshots.sh [build folder]   (default: build-screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-screenshots}"
# A folder already configured keeps its settings; a new one builds only the application.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DQUILLVEX_BUILD_APP=ON -DQUILLVEX_BUILD_TESTS=OFF -DQUILLVEX_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target quillvex-screenshots --parallel "$(nproc)"
out="$build/shots"
mkdir -p "$out"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
# A fresh home and configuration, so the pictures never show (or touch) a real vault.
HOME="$home" QUILLVEX_CONFIG_DIR="$home/config" XDG_CONFIG_HOME="$home/.config" \
  QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
  "$build/src/desktop/quillvex-screenshots" "$out"
echo "Pictures in $out"
