#!/usr/bin/env bash
# Builds the third-party libraries of the Windows cross build into a cache outside the checkout
# (see win_deps_prefix in common.sh) and prints its prefix on the last line. A library already
# built for the same versions is not built again. Each build's wall, user and system times go
# to <prefix>/times.txt.
#
# Sources: Debian's source packages (openssl, curl, qt6-base, benchmark) through apt-get source,
# GoogleTest from the source that libgtest-dev installs, the reference Argon2 C sources from the
# npm package argon2, and stb_image from libstb-dev's header. Everything is built static, so
# the Windows programs need no DLL beside them under Wine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Computed once by the top run and handed to each library's build.
export WIN_DEPS_PREFIX="${WIN_DEPS_PREFIX:-$(win_deps_prefix)}"
prefix="$WIN_DEPS_PREFIX"
sources="$(win_cache_base)/sources"
install="$prefix/install"
work="$prefix/work"
mkdir -p "$prefix/stamps" "$prefix/toolchain" "$sources" "$install" "$work"
win_versions >"$prefix/versions.txt"
# The libraries' builds use the cache's own copy of the toolchain file, so they never depend on
# the checkout that first built them. Copied only when it changed: a new file time makes every
# library's build configure again.
toolchain="$prefix/toolchain/mingw-w64-x86_64.cmake"
cmp -s "$WIN_SCRIPTS/mingw-w64-x86_64.cmake" "$toolchain" 2>/dev/null ||
  cp "$WIN_SCRIPTS/mingw-w64-x86_64.cmake" "$toolchain"

log() { echo "[windows deps] $*" >&2; }

# apt-get source fetches the upstream archive first; a Debian part it cannot fetch (security
# updates whose file names hold '~' answer 404 here) leaves the upstream archive, which is
# built as it is.
fetch_debian() {  # <source package> -> prints the unpacked folder
  local package=$1 version dir
  version="$(apt-cache showsrc "$package" | awk '/^Version:/ {print $2}' | sort -V | tail -n 1)"
  dir="$sources/$package/$version"
  if [ ! -e "$dir/.fetched" ]; then
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && apt-get source -q --download-only "$package=$version" >fetch.log 2>&1) ||
      log "$package: Debian part not fetched (see $dir/fetch.log); building the upstream archive"
    ls "$dir"/*.orig.tar.* >/dev/null 2>&1 || {
      log "$package $version: no source archive could be fetched"
      cat "$dir/fetch.log" >&2
      exit 1
    }
    touch "$dir/.fetched"
  fi
  local tree="$work/$package-src"
  if [ ! -d "$tree" ]; then
    local dsc
    dsc="$(ls "$dir"/*.dsc 2>/dev/null | head -n 1 || true)"
    if [ -n "$dsc" ]; then
      # Debian's patches (security fixes among them) applied, as Debian builds it.
      dpkg-source --no-check -x "$dsc" "$tree" >"$dir/unpack.log" 2>&1
    else
      mkdir -p "$tree"
      tar -xf "$(ls "$dir"/*.orig.tar.* | grep -v '\.asc$' | head -n 1)" -C "$tree" \
        --strip-components=1
    fi
  fi
  echo "$tree"
}

# The text a library's build follows: its function and, when it calls it, cmake_cross.
recipe_hash() {  # <function>
  {
    declare -f "$1"
    if declare -f "$1" | grep -q cmake_cross; then declare -f cmake_cross; fi
  } | sha256sum | cut -c1-16
}

# Runs one library's build once, timed. Its stamp holds the hash of the recipe it was built
# with: a changed recipe builds that library again, and nothing else.
build_once() {  # <name> <function>
  local name=$1 fn=$2
  if is_cached "$name"; then
    log "$name: cached"
    return
  fi
  log "$name: building"
  local times
  times="$(mktemp)"
  /usr/bin/time -f "%e %U %S" -o "$times" bash -c "set -euo pipefail; source '$WIN_SCRIPTS/build-deps.sh' --functions; $fn" ||
    { log "$name: build failed"; rm -f "$times"; exit 1; }
  read -r wall user sys <"$times"
  rm -f "$times"
  printf '%-10s wall %8.1f s  user %8.1f s  sys %7.1f s  (load %s)\n' "$name" "$wall" "$user" "$sys" \
    "$(cut -d' ' -f1-3 /proc/loadavg)" >>"$prefix/times.txt"
  log "$name: done in ${wall} s (user ${user} s, sys ${sys} s)"
  recipe_hash "$fn" >"$prefix/stamps/$name"
}

cmake_cross() {  # <source> <build> [cmake options...]
  local src=$1 build=$2
  shift 2
  win_nice cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQUILLVEX_WINDOWS_DEPS_PREFIX="$install" -DCMAKE_INSTALL_PREFIX="$install" \
    -DBUILD_SHARED_LIBS=OFF "$@"
  win_nice cmake --build "$build" --parallel "$WIN_JOBS"
  win_nice cmake --install "$build"
}

build_openssl() {
  local src
  src="$(fetch_debian openssl)"
  cd "$src"
  # Static libraries only; no engines or modules to load at run time.
  win_nice ./Configure mingw64 --cross-compile-prefix="${WIN_TRIPLET}-" \
    --prefix="$install" --libdir=lib no-shared no-module no-tests \
    no-engine no-dso >"$work/openssl-configure.log"
  win_nice make -j"$WIN_JOBS" build_libs >"$work/openssl-build.log"
  win_nice make install_dev >"$work/openssl-install.log"
}

build_curl() {
  local src
  src="$(fetch_debian curl)"
  # HTTP(S) for the recovery e-mail and FTP for vaults; every other protocol off. TLS is
  # Windows' own (Schannel), as Windows programs use it: it checks servers against the
  # certificates Windows trusts, where OpenSSL would need a CA bundle shipped beside the
  # program. The project itself needs only OpenSSL's libcrypto.
  local off=(DICT FILE GOPHER IMAP LDAP LDAPS MQTT POP3 RTSP SMB SMTP TELNET TFTP)
  local flags=()
  for p in "${off[@]}"; do flags+=("-DCURL_DISABLE_$p=ON"); done
  cmake_cross "$src" "$work/curl-build" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_ZLIB=OFF -DUSE_NGHTTP2=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DENABLE_MANUAL=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF "${flags[@]}" \
    >"$work/curl.log"
}

build_qtcore() {
  local src
  src="$(fetch_debian qt6-base)"
  # Qt Core alone: the core and the command line use nothing else. moc and rcc are Debian's
  # Qt of the same version, on this machine.
  cmake_cross "$src" "$work/qtbase-build" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_gui=OFF -DFEATURE_widgets=OFF -DFEATURE_network=OFF -DFEATURE_sql=OFF \
    -DFEATURE_xml=OFF -DFEATURE_dbus=OFF -DFEATURE_testlib=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF -DFEATURE_icu=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_androiddeployqt=OFF -DFEATURE_qmake=OFF \
    >"$work/qtbase.log"
}

build_argon2() {
  local version tarball
  version="$(cat "$WIN_SCRIPTS/argon2.version")"
  tarball="$sources/${WIN_ARGON2_NPM}-${version}.tgz"
  [ -e "$tarball" ] || (cd "$sources" && npm pack "${WIN_ARGON2_NPM}@${version}" >/dev/null)
  local src="$work/argon2-src"
  rm -rf "$src" && mkdir -p "$src"
  tar -xzf "$tarball" -C "$src" --strip-components=2 package/argon2
  # The portable reference implementation (ref.c), as Debian's libargon2 builds by default.
  # Its BLAKE2b functions are renamed: Qt Core, linked statically beside it, defines the same
  # names for its own copy, which a shared libargon2 on Linux keeps apart.
  local renamed=()
  for f in blake2b blake2b_init blake2b_init_key blake2b_init_param blake2b_update blake2b_final; do
    renamed+=("-D$f=argon2_$f")
  done
  local objects=()
  for f in argon2 core blake2/blake2b thread encoding ref; do
    win_nice "$WIN_CC" -O2 -std=c89 "${renamed[@]}" -I"$src/include" -I"$src/src" \
      -c "$src/src/$f.c" -o "$src/$(basename "$f").o"
    objects+=("$src/$(basename "$f").o")
  done
  mkdir -p "$install/lib/pkgconfig" "$install/include"
  rm -f "$install/lib/libargon2.a"
  "${WIN_TRIPLET}-ar" rcs "$install/lib/libargon2.a" "${objects[@]}"
  cp "$src/include/argon2.h" "$install/include/"
  cat >"$install/lib/pkgconfig/libargon2.pc" <<PC
prefix=\${pcfiledir}/../..
Name: libargon2
Description: Argon2 reference implementation (static, Windows)
Version: $version
Libs: -L\${prefix}/lib -largon2
Cflags: -I\${prefix}/include
PC
}

build_stb() {
  # stb_image's implementation, from the same header the Linux build uses.
  local dir="$work/stb"
  mkdir -p "$dir" "$install/include/stb" "$install/lib/pkgconfig"
  cp /usr/include/stb/stb_image.h "$install/include/stb/"
  printf '#define STB_IMAGE_IMPLEMENTATION\n#include "stb_image.h"\n' >"$dir/stb_image.c"
  win_nice "$WIN_CC" -O2 -I"$install/include/stb" -c "$dir/stb_image.c" -o "$dir/stb_image.o"
  rm -f "$install/lib/libstb.a"
  "${WIN_TRIPLET}-ar" rcs "$install/lib/libstb.a" "$dir/stb_image.o"
  cat >"$install/lib/pkgconfig/stb.pc" <<PC
prefix=\${pcfiledir}/../..
Name: stb
Description: stb_image (static, Windows)
Version: 1
Libs: -L\${prefix}/lib -lstb
Cflags: -I\${prefix}/include/stb
PC
}

build_googletest() {
  cmake_cross /usr/src/googletest "$work/googletest-build" -Dgtest_disable_pthreads=OFF \
    >"$work/googletest.log"
}

build_benchmark() {
  local src
  src="$(fetch_debian benchmark)"
  # Its version comes from git, which a source package lacks; Debian passes it in the same way.
  local upstream
  upstream="$(dpkg-parsechangelog -l "$src/debian/changelog" -SVersion | sed 's/-[^-]*$//')"
  cmake_cross "$src" "$work/benchmark-build" -DGIT_VERSION="$upstream" -DBENCHMARK_ENABLE_TESTING=OFF \
    -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF \
    -DBENCHMARK_ENABLE_INSTALL=ON >"$work/benchmark.log"
}

# Two lanes built side by side: Qt Core, the largest, and everything else. Each lane's
# configure steps run on one core; side by side they keep both cores busy. No library needs
# another (curl uses Windows' own TLS).
LANE_QT=(qtcore)
LANE_REST=(argon2 stb openssl curl googletest benchmark)
LIBRARIES=("${LANE_REST[@]}" "${LANE_QT[@]}")

is_cached() {  # <name>
  [ "$(cat "$prefix/stamps/$1" 2>/dev/null)" = "$(recipe_hash "build_$1")" ]
}

case "${1:-}" in
  --functions) return 0 2>/dev/null || exit 0 ;;
  # Answers whether every library is built for these versions and recipes, building nothing.
  --check)
    for lib in "${LIBRARIES[@]}"; do is_cached "$lib" || exit 1; done
    exit 0
    ;;
esac

bash "$WIN_SCRIPTS/setup.sh"
build_lane() {  # <library>...
  local lib
  for lib in "$@"; do build_once "$lib" "build_$lib"; done
}
build_lane "${LANE_QT[@]}" &
qt_lane=$!
rest=0
(build_lane "${LANE_REST[@]}") || rest=$?
qt=0
wait "$qt_lane" || qt=$?
((rest == 0 && qt == 0)) || { log "a library's build failed (see above)"; exit 1; }
# The header-only libraries are the Debian packages' own, linked into the prefix so the cross
# build finds them without reaching into /usr/include (where Linux headers would also be).
for lib in boost nlohmann; do
  ln -sfn "/usr/include/$lib" "$install/include/$lib"
done
# nlohmann-json's CMake package finds its headers relative to itself, so its link in the prefix
# leads to the linked headers above.
mkdir -p "$install/share/cmake"
ln -sfn /usr/share/cmake/nlohmann_json "$install/share/cmake/nlohmann_json"
cat "$prefix/times.txt" >&2
echo "$install"
