#!/usr/bin/env bash
# The installed program as a user gets it: the Debian package that CPack builds, checked by
# lintian and the desktop's validators, then unpacked into an empty folder and run from there
# with the source and build folders hidden (an empty folder mounted over each, in a mount
# namespace of its own) while strace records every path the programs touch.
#
# Usage: package_test.sh STEP SOURCE_DIR BUILD_DIR WORK_DIR
#   package   builds WORK_DIR/quillvex_*.deb with `cpack -G DEB`
#   lintian   lintian reports no error and no warning
#   contents  dependencies, desktop entry, AppStream metainfo, icons and manual pages
#   cli       the installed quillvex-cli creates and unlocks a vault and serves a PUT and a GET
#   desktop   the installed quillvex shows its window under Xvfb, with its fonts loaded
# Exit 77 (skipped) when the machine lacks what a step needs.
set -euo pipefail

step=$1
source_dir=$(realpath "$2")
build_dir=$(realpath "$3")
work=$4

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
skip() {
  echo "SKIPPED: $*"
  exit 77
}
need() {
  for tool in "$@"; do command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"; done
}
the_package() {
  local found=("$work"/package/quillvex_*.deb)
  [ -f "${found[0]}" ] || fail "no package in $work/package (the install.package test makes it)"
  echo "${found[0]}"
}

# The package unpacked into a fresh folder, as dpkg would lay it out under /.
unpack() {
  root=$(mktemp -d /tmp/quillvex-install.XXXXXX)
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$(the_package)" "$root/root"
}

# Runs this script's step `hidden-$step` in a mount namespace where the source and build
# folders are empty. The script runs from a copy, since its own folder disappears.
run_hidden() {
  need unshare strace
  cp "$0" "$root/package_test.sh"
  local as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
  unshare "${as_root[@]}" --mount --propagation private true 2>/dev/null ||
    skip "no mount namespace can be made here (unshare --mount)"
  unshare "${as_root[@]}" --mount --propagation private \
    bash "$root/package_test.sh" "hidden-$step" "$source_dir" "$build_dir" "$root"
}

hide_trees() {
  mkdir -p "$root/empty" "$root/home"
  # The build folder first: it may lie inside the source folder.
  for tree in "$build_dir" "$source_dir"; do
    mount --bind "$root/empty" "$tree"
  done
  [ ! -e "$build_dir" ] || [ -z "$(ls -A "$build_dir")" ] || fail "the build folder is still visible"
  # The working folder was in the build tree: a relative path must not reach it either.
  cd "$root/home"
}

# The lines of a traced run that touched the hidden folders; the run must need none of them.
check_trace() {
  local leaks patterns=()
  for tree in "$source_dir" "$build_dir"; do patterns+=(-e "\"$tree/" -e "\"$tree\""); done
  leaks=$(grep -hF "${patterns[@]}" "$1"* | head -20 || true)
  [ -z "$leaks" ] || fail "the installed program looked into the source or build folders:
$leaks"
}

# strace records every path the program and its threads touch; TRACE is the output file.
traced() {
  local trace=$1
  shift
  strace -f -qq -e trace=%file -o "$trace" "$@"
}

# The process of PROGRAM that strace (process STRACE) runs, once it has started it. strace may
# fork a helper first, so the child is known by what it runs.
traced_program() {
  local tracer=$1 program=$2 child
  for _ in $(seq 200); do
    for child in $(cat "/proc/$tracer/task/$tracer/children" 2>/dev/null || true); do
      if [ "$(readlink "/proc/$child/exe" 2>/dev/null || true)" = "$program" ]; then
        echo "$child"
        return
      fi
    done
    sleep 0.05
  done
  fail "strace did not start $program"
}

case "$step" in
package)
  need cpack dpkg-shlibdeps
  rm -rf "$work/package"
  cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
  package=$(the_package)
  echo "built $package ($(stat -c %s "$package") bytes)"
  ;;

lintian)
  need lintian
  # Its informational notes are explained in the README ("Install").
  output=$(lintian --info --tag-display-limit 0 "$(the_package)" 2>&1) || true
  echo "$output"
  ! grep -qE '^[EW]: ' <<<"$output" || fail "lintian reports errors or warnings"
  ;;

contents)
  need dpkg-deb desktop-file-validate appstreamcli groff file
  unpack
  package=$(the_package)
  # The libraries the programs link (found by dpkg-shlibdeps) and what they start or load.
  depends=$(dpkg-deb -f "$package" Depends)
  echo "Depends: $depends"
  for wanted in rclone fuse3 libargon2-1 'libcurl4[^,]*' 'libsecret-1-0' 'libssl3[^,]*' \
    'libqt6quick6' 'libqt6qml6' qml6-module-qtquick-controls qml6-module-qtquick-dialogs \
    fonts-material-design-icons-iconfont; do
    grep -qE "(^|, )$wanted( |,|$)" <<<"$depends" || fail "Depends lacks $wanted"
  done
  # Each dependency is a Debian package this machine has, at a version it satisfies.
  IFS=',' read -ra clauses <<<"$depends"
  for clause in "${clauses[@]}"; do
    alternative=$(sed -E 's/^ *//; s/ *\|.*//' <<<"$clause")
    name=${alternative%% *}
    version=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || fail "$name is not a package here"
    if [[ $alternative =~ \((..?)\ ([^\)]*)\) ]]; then
      op=${BASH_REMATCH[1]}
      case $op in '>=') op=ge ;; '<=') op=le ;; '=') op=eq ;; '>>') op=gt ;; '<<') op=lt ;; esac
      dpkg --compare-versions "$version" "$op" "${BASH_REMATCH[2]}" || fail "$name $version does not satisfy $alternative"
    fi
  done

  usr="$root/root/usr"
  for file in bin/quillvex bin/quillvex-cli share/quillvex/assets/app_icon.ico \
    share/quillvex/assets/fonts/Outfit-Regular.ttf share/doc/quillvex/copyright; do
    [ -f "$usr/$file" ] || fail "the package lacks /usr/$file"
  done

  entry="$usr/share/applications/app.quillvex.Quillvex.desktop"
  [ -f "$entry" ] || fail "no launcher entry"
  validation=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $validation"
  ! grep -qE "error|warning" <<<"$validation" || fail "desktop-file-validate: $validation"
  grep -qx 'Exec=/usr/bin/quillvex' "$entry" || fail "the entry does not start /usr/bin/quillvex: $(grep ^Exec "$entry")"
  grep -qx 'Name=Quillvex' "$entry" || fail "the entry is not named Quillvex"
  grep -qx 'Categories=Utility;Security;' "$entry" || fail "the entry's categories differ"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  for size in 16 24 32 48 64 128 256 512; do
    png="$usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    [ -f "$png" ] || fail "no ${size}x${size} icon named $icon"
    file "$png" | grep -q "PNG image data, $size x $size" || fail "$png is not a $size-pixel PNG"
  done

  metainfo="$usr/share/metainfo/app.quillvex.Quillvex.metainfo.xml"
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"
  grep -q "<launchable type=\"desktop-id\">$(basename "$entry")</launchable>" "$metainfo" ||
    fail "the metainfo does not launch the entry"

  for page in quillvex quillvex-cli; do
    file="$usr/share/man/man1/$page.1.gz"
    [ -f "$file" ] || fail "no manual page $page(1)"
    warnings=$(zcat "$file" | LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 2>&1)
    [ -z "$warnings" ] || fail "groff warns about $page(1): $warnings"
  done
  # Every command the program lists has its section in the page written from its help.
  page=$(zcat "$usr/share/man/man1/quillvex-cli.1.gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -P -cbou)
  commands=$("$usr/bin/quillvex-cli" --help | awk '/^quillvex-cli /{print $2}' | sort -u)
  [ -n "$commands" ] || fail "quillvex-cli --help names no command"
  for command in $commands; do
    grep -q "^ *quillvex-cli $command" <<<"$page" || fail "quillvex-cli(1) has no section for $command"
  done
  grep -q "^EXAMPLES" <<<"$page" || fail "quillvex-cli(1) has no EXAMPLES"

  # Shell completion: bash offers every command and every option of each command's synopsis.
  completion="$usr/share/bash-completion/completions/quillvex-cli"
  [ -f "$completion" ] || fail "no bash completion"
  [ -f "$usr/share/zsh/vendor-completions/_quillvex-cli" ] || fail "no zsh completion"
  complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quillvex_cli; echo "${COMPREPLY[*]}"' \
      complete "$completion" quillvex-cli "$@"
  }
  offered=" $(complete_words "") "
  for command in $commands; do
    [[ $offered == *" $command "* ]] || fail "bash completion does not offer $command (offers:$offered)"
    options=" $(complete_words "$command" --) "
    synopsis=$("$usr/bin/quillvex-cli" "$command" --help | sed -n '/^\(Usage: \)\?quillvex-cli\|^   /p')
    for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$synopsis" | sort -u); do
      [[ $option == --config-dir || $options == *" $option "* ]] ||
        fail "bash completion of $command lacks $option (offers:$options)"
    done
  done
  ;;

cli)
  unpack
  run_hidden
  ;;

hidden-cli)
  root=$work
  hide_trees
  need curl
  cli="$root/root/usr/bin/quillvex-cli"
  home="$root/home"
  export HOME="$home" QUILLVEX_CONFIG_DIR="$home/config" QUILLVEX_MOUNT_ROOT="$home/mnt"
  echo 'installed password 1' | traced "$root/trace.create" "$cli" create --vault "$home/vault" \
    --level 1 --password-stdin >"$root/create.out" || fail "create failed: $(cat "$root/create.out")"
  grep -q '^3\. ' "$root/create.out" || fail "create printed no backup phrases"
  echo 'installed password 1' >"$root/password"
  strace -f -qq -e trace=%file -o "$root/trace.unlock" "$cli" unlock --no-mount --password-stdin \
    <"$root/password" >"$root/unlock.out" 2>&1 &
  tracer=$!
  server=$(traced_program "$tracer" "$cli")
  for _ in $(seq 300); do
    url=$(sed -n 's/^WebDAV: \(http:[^ ]*\)$/\1/p' "$root/unlock.out")
    [ -n "$url" ] && break
    kill -0 "$server" 2>/dev/null || fail "unlock ended: $(cat "$root/unlock.out")"
    sleep 0.1
  done
  [ -n "$url" ] || { kill "$server"; fail "unlock served nothing: $(cat "$root/unlock.out")"; }
  echo "installed and served" >"$root/put.txt"
  code=$(curl -s -o /dev/null -w '%{http_code}' -T "$root/put.txt" "${url}put.txt")
  got=$(curl -s "${url}put.txt")
  kill -TERM "$server"
  wait "$tracer" || true
  [ "$code" = 201 ] || fail "PUT answered $code"
  [ "$got" = "installed and served" ] || fail "GET returned '$got'"
  grep -q "Vault locked." "$root/unlock.out" || fail "no lock at the end: $(cat "$root/unlock.out")"
  [ -f "$home/vault/metadata.json.enc" ] || fail "the vault's index was not stored"
  check_trace "$root/trace."
  echo "quillvex-cli from the package: create, unlock, PUT $code, GET and lock"
  ;;

desktop)
  need Xvfb xwininfo
  unpack
  run_hidden
  ;;

hidden-desktop)
  root=$work
  hide_trees
  home="$root/home"
  # A display of our own; Xvfb writes its number once it listens.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$root/display" 2>"$root/xvfb.log" &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null' EXIT
  for _ in $(seq 100); do [ -s "$root/display" ] && break; sleep 0.1; done
  [ -s "$root/display" ] || fail "Xvfb did not start: $(cat "$root/xvfb.log")"
  # A runtime folder of its own: the single-instance guard lives there, and an instance the
  # user (or another test) runs must not take this launch for a second one.
  mkdir -m 0700 "$root/run"
  export DISPLAY=":$(cat "$root/display")" QT_QPA_PLATFORM=xcb HOME="$home" \
    XDG_CONFIG_HOME="$home/.config" QUILLVEX_CONFIG_DIR="$home/config" QUILLVEX_MOUNT_ROOT="$home/mnt" \
    XDG_RUNTIME_DIR="$root/run"
  unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  strace -f -qq -e trace=%file -o "$root/trace.app" "$root/root/usr/bin/quillvex" >"$root/app.out" 2>&1 &
  tracer=$!
  app=$(traced_program "$tracer" "$root/root/usr/bin/quillvex")
  state=""
  for _ in $(seq 600); do
    state=$(xwininfo -name "Quillvex Zero-Trust Vault" 2>/dev/null | sed -n 's/.*Map State: //p' || true)
    [ "$state" = IsViewable ] && break
    kill -0 "$app" 2>/dev/null || fail "quillvex ended: $(cat "$root/app.out"; tail -5 "$root/trace.app")"
    sleep 0.1
  done
  kill -TERM "$app"
  wait "$tracer" || true
  [ "$state" = IsViewable ] || fail "the window never showed: $(cat "$root/app.out")"
  ! grep -q "Font loading error" "$root/app.out" || fail "$(cat "$root/app.out")"
  grep -q "\"$root/root/usr/share/quillvex/assets/fonts/Outfit-Regular.ttf\"" "$root/trace.app"* ||
    fail "the typeface was not read from the installed assets"
  check_trace "$root/trace."
  echo "quillvex from the package: window shown, typeface from /usr/share/quillvex"
  ;;

*)
  fail "unknown step $step"
  ;;
esac
