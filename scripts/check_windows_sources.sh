#!/usr/bin/env bash
# Compiles the Windows-only sources with the MinGW-w64 cross compiler (syntax and types only,
# no link), so that code which the Linux build never compiles cannot rot unseen.
#
# Checked: every .cpp of src/platform/windows/ and src/platform/, the Windows-only
# implementations in src/biometrics/, and every core source that has a _WIN32 branch
# (found by searching, so a new branch is checked without editing this list).
# Not checked: sources that need headers MinGW lacks (the C++/WinRT projection), listed in
# NEEDS_WINDOWS_SDK below; they are kept small for that reason.
#
# Third-party headers come from this machine's packages, one library at a time, so a POSIX
# header can never stand in for one that Windows lacks. OpenSSL's generated configuration
# header is the Linux one; only declarations are checked here, which it does not change.
#
# Usage: scripts/check_windows_sources.sh            check every source below
#        scripts/check_windows_sources.sh --list     print them
#        scripts/check_windows_sources.sh FILE...    check these (CTest runs one file per test)
# Exit codes: 0 all compiled, 1 a source failed or the compiler is missing, 77 skipped
# (not on Linux, where the cross compiler is not installed by scripts/setup.sh).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

if [ "$(uname -s)" != "Linux" ]; then
  echo "skipped: the MinGW-w64 check runs on Linux only"
  exit 77
fi

# Needs the C++/WinRT projection (Windows SDK); compiled only by the real Windows build.
NEEDS_WINDOWS_SDK=(
  src/platform/windows/WindowsLocalAuthentication.cpp
)

sources=(src/platform/windows/*.cpp src/platform/*.cpp
  # The FTP backend's transfers go through the Windows branch of its temporary file.
  src/store/ftp/FtpStorageBackend.cpp)
# Every other source with a Windows branch. Linux implementations (guarded the other way),
# view models and the fronts (they include Qt, whose generated configuration is Linux's) are
# left out.
while IFS= read -r f; do
  sources+=("$f")
done < <(grep -rl --include='*.cpp' '_WIN32' src |
  grep -v -E '^src/platform/linux/|/ui/|^src/desktop/|^src/cli/')

checked=()
for f in "${sources[@]}"; do
  skip=0
  for excluded in "${NEEDS_WINDOWS_SDK[@]}"; do
    [ "$f" = "$excluded" ] && skip=1
  done
  [ $skip -eq 1 ] || checked+=("$f")
done
mapfile -t checked < <(printf '%s\n' "${checked[@]}" | sort -u)

if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${checked[@]}"
  exit 0
elif [ $# -gt 0 ]; then
  checked=("$@")
fi

compiler=""
for candidate in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++; do
  if command -v "$candidate" >/dev/null 2>&1; then
    compiler="$candidate"
    break
  fi
done
if [ -z "$compiler" ]; then
  echo "FAILED: the MinGW-w64 C++ compiler is missing; install g++-mingw-w64-x86-64-posix" \
    "(bash scripts/setup.sh does)" >&2
  exit 1
fi

headers="$(mktemp -d)"
trap 'rm -rf "$headers"' EXIT
mkdir -p "$headers/main" "$headers/arch"
multiarch="$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)"
link_header_dir() {  # <name> <folder holding it> <root>
  [ -d "$2/$1" ] && ln -s "$2/$1" "$3/$1"
  return 0
}
for lib in nlohmann openssl boost; do link_header_dir "$lib" /usr/include "$headers/main"; done
for lib in openssl curl; do link_header_dir "$lib" "/usr/include/$multiarch" "$headers/arch"; done

flags=(-std=c++20 -fsyntax-only -Wall -Wextra
  -D_WIN32_WINNT=0x0A00 -DNOMINMAX -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN
  -I src -idirafter "$headers/main" -idirafter "$headers/arch")

export compiler
export flags_text="${flags[*]}"
results="$headers/results"
mkdir -p "$results"
# Two at a time: the machine is shared.
printf '%s\n' "${checked[@]}" | xargs -P 2 -I{} bash -c '
  name="'"$results"'/$(echo "{}" | tr / _)"
  if $compiler $flags_text "{}" >"$name.log" 2>&1; then echo "ok      {}"; else touch "$name.failed"; echo "FAILED  {}"; fi
'

failed=0
for f in "${checked[@]}"; do
  name="$results/$(echo "$f" | tr / _)"
  if [ -e "$name.failed" ]; then
    failed=$((failed + 1))
    echo "---- $f" >&2
    cat "$name.log" >&2
  elif [ -s "$name.log" ]; then
    echo "---- warnings in $f"
    cat "$name.log"
  fi
done
echo "${#checked[@]} Windows sources checked with $compiler, $failed failed"
[ "$failed" -eq 0 ]
