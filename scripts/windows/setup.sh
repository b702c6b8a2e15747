#!/usr/bin/env bash
# Prepares this Debian machine for the Windows cross build: the packages it needs and a
# bookworm deb-src entry so `apt-get source` can fetch the libraries' sources.
# Idempotent: packages already present are left alone; the entry is added once.
set -euo pipefail

PACKAGES=(
  # the cross compiler (POSIX threads) and the tools of a CMake build
  g++-mingw-w64-x86-64-posix cmake ninja-build
  # unpacking the Debian sources
  dpkg-dev
  # Qt's moc and rcc run on this machine (QT_HOST_PATH); the headers of GoogleTest and the
  # Boost and JSON headers are portable and taken from here
  qt6-base-dev-tools qt6-base-dev libgtest-dev libboost-dev nlohmann-json3-dev libstb-dev
  # running the Windows binaries, and the Linux peers of the command line round trip
  wine64 curl
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

sources_file=/etc/apt/sources.list.d/quillvex-bookworm-src.sources
added_source=0
# Any file that already lists bookworm sources serves; ours is written only when none does.
has_bookworm_sources() {
  # grep answers 2 for a missing /etc/apt/sources.list, which is normal with deb822 files.
  local listed
  listed="$(grep -rlsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/ || true)"
  [ -n "$listed" ] && grep -qsE 'bookworm' $listed
}
if ! has_bookworm_sources; then
  $SUDO tee "$sources_file" >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  added_source=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm fetches the Argon2 sources; a machine whose Node.js ships its own npm keeps that one.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((added_source)) || ((${#missing[@]})) || [ -z "$(apt-cache showsrc openssl 2>/dev/null | awk '/^Version:/')" ]; then
  $SUDO apt-get update -q
fi
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
