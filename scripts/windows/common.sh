# Shared by the scripts of the Windows cross build: names, folders and the dependency cache.
# Sourced, not run.

WIN_TRIPLET=x86_64-w64-mingw32
# The POSIX-threads variant: std::thread, std::mutex and std::condition_variable need it.
WIN_CC=${WIN_TRIPLET}-gcc-posix
WIN_CXX=${WIN_TRIPLET}-g++-posix

WIN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
WIN_SCRIPTS="$WIN_ROOT/scripts/windows"

# Debian source packages built for Windows, then the npm package that carries the reference
# Argon2 C sources (Debian's own argon2 source archive cannot be fetched).
WIN_DEBIAN_SOURCES=(openssl curl qt6-base googletest benchmark)
WIN_ARGON2_NPM=argon2

# Nice and at most two jobs: the build machine is shared.
WIN_JOBS=${WIN_JOBS:-2}
win_nice() { nice -n 19 "$@"; }

# The exact versions the cache is built from: the source versions apt would fetch now, the
# npm version, the compiler's and the Qt host tools'. A new version of any builds a new cache;
# a changed recipe rebuilds only its own library (see build_once in build-deps.sh).
win_versions() {
  local p
  for p in "${WIN_DEBIAN_SOURCES[@]}"; do
    printf '%s %s\n' "$p" "$(apt-cache showsrc "$p" 2>/dev/null |
      awk '/^Version:/ {print $2}' | sort -V | tail -n 1)"
  done
  printf 'npm:%s %s\n' "$WIN_ARGON2_NPM" "$(cat "$WIN_SCRIPTS/argon2.version")"
  printf 'compiler %s\n' "$(dpkg-query -W -f='${Package}=${Version} ' \
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev 2>/dev/null)"
  printf 'qt host tools %s\n' "$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null)"
}

# The cache lives outside the checkout: a fresh clone reuses what the machine built before.
win_cache_base() {
  if [ -n "${QUILLVEX_WINDOWS_DEPS:-}" ]; then
    echo "$QUILLVEX_WINDOWS_DEPS"
  elif [ -w /var/cache ] 2>/dev/null; then
    echo /var/cache/quillvex-windows-deps
  else
    echo "${XDG_CACHE_HOME:-$HOME/.cache}/quillvex-windows-deps"
  fi
}

win_deps_prefix() {
  echo "$(win_cache_base)/$(win_versions | sha256sum | cut -c1-16)"
}
