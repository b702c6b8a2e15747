#!/usr/bin/env bash
# The Windows build, tested: builds the libraries once into the machine's cache
# (build-deps.sh), cross-builds the core, quillvex-cli.exe, the core and command line tests and
# the benchmarks with MinGW-w64 into build-windows/, and runs ctest there under Wine.
# The desktop application (Qt Quick) is not part of this build.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$WIN_ROOT"

install="$(bash "$WIN_SCRIPTS/build-deps.sh" | tail -n 1)"
build="$WIN_ROOT/build-windows"

launcher=()
command -v ccache >/dev/null 2>&1 &&
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Optimised as the Linux build is, without debug information: it would double the compile
# time of a build that is only tested. Each target's sources are compiled in batches
# (QUILLVEX_UNITY_BUILD), as the Linux test build does; QUILLVEX_UNITY_BUILD=OFF compiles them
# one by one.
win_nice cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE="$WIN_SCRIPTS/mingw-w64-x86_64.cmake" "${launcher[@]}" \
  -DQUILLVEX_WINDOWS_DEPS_PREFIX="$install" -DQUILLVEX_BUILD_APP=OFF \
  -DQUILLVEX_UNITY_BUILD="${QUILLVEX_UNITY_BUILD:-ON}"
win_nice cmake --build "$build" --parallel "$WIN_JOBS"

# A Wine prefix of the build's own, so the tests never see another user's Windows settings;
# its wineserver is the only one stopped at the end.
export WINEPREFIX="$build/wine"
export WINEDEBUG=-all
# No .NET or HTML engine: nothing here needs them, and Wine would offer to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
wineserver="$(dirname "$wine")/wineserver"
stop_wine() { WINEPREFIX="$WINEPREFIX" "$wineserver" -k 2>/dev/null || true; }
trap stop_wine EXIT
# Wine starts the prefix's services (services.exe, explorer.exe, ...) with the first program a
# fresh wineserver runs, and they inherit its standard error: started by a test, they would hold
# that test's output pipe open, and ctest would wait for its end until the time-out. So the
# server stays up for the whole run (-p) and its services start here, writing nowhere. It is
# started first, after ending any server of this build's prefix: -p refuses while one runs, and
# one lingers for a few seconds after its last program (creating a fresh prefix leaves one) or
# for good when an earlier run was cut off before its exit trap.
mkdir -p "$WINEPREFIX"
stop_wine
"$wineserver" -w
"$wineserver" -p
[ -e "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1
"$wine" wineboot >/dev/null 2>&1 </dev/null

cd "$build"
win_nice ctest --parallel "$WIN_JOBS" --output-on-failure --timeout 900 "$@"
