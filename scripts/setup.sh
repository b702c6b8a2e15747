#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the application need.
# Idempotent: packages already present are left alone; the package index is refreshed once.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # core libraries
  libssl-dev libargon2-dev nlohmann-json3-dev libboost-dev libcurl4-openssl-dev
  libsecret-1-dev libstb-dev
  # desktop application
  qt6-base-dev qt6-declarative-dev qt6-svg-dev qt6-multimedia-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtqml-workerscript qml6-module-qtquick-templates
  qml6-module-qtquick-dialogs qml6-module-qt-labs-platform fonts-material-design-icons-iconfont
  # the folder picker of Qt Quick Dialogs where no native one is offered
  qml6-module-qt-labs-folderlistmodel
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev argon2 curl
  # real peers: WebDAV client and mount, WebDAV suite, FTP server
  rclone fuse3 litmus python3-pyftpdlib
  # the walk-away lock's tests: private buses with a fake logind and screen savers
  dbus-daemon python3-dbus python3-gi
  # the native drive (libfuse3) and the ordinary tools its tests run inside it
  libfuse3-dev rsync sqlite3
  # running the desktop app headless (screenshots, tests)
  xvfb xauth
  # the manual page of quillvex-cli, the Debian package and its checks: lintian, the desktop
  # entry and AppStream validators, and running the unpacked programs traced under Xvfb
  python3 dpkg-dev lintian desktop-file-utils appstream groff-base file strace x11-utils
  # syntax check of the Windows-only sources (MinGW-w64 cross compiler)
  g++-mingw-w64-x86-64-posix
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
