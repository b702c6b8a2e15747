#!/usr/bin/env bash
# quillvex-cli.exe end to end under Wine, as a Windows user runs it: a local vault created,
# unlocked without a drive and served on 127.0.0.1, where Linux curl writes and reads a file;
# the file still there after a lock and a new unlock; the preferences in %APPDATA%\Quillvex;
# an FTP vault (pyftpdlib on loopback) whose FTP password the profile keeps sealed by DPAPI;
# config set and get; reset --yes (a local vault deleted, an FTP profile's keys forgotten).
# Not here, because Wine cannot stand in: the drive letter (WinFsp) and Windows Hello.
#
# Usage: cli_round_trip.sh WINE QUILLVEX_CLI_EXE FTP_SERVER_SCRIPT
# WINEPREFIX comes from the caller (scripts/windows/test.sh makes one for the build).
set -euo pipefail
wine=$1 cli=$2 ftp_server=$3
[ -n "${WINEPREFIX:-}" ] || { echo "FAILED: WINEPREFIX is not set" >&2; exit 1; }
export WINEDEBUG=-all
# The default place of the preferences is under test, so nothing may point elsewhere.
unset QUILLVEX_CONFIG_DIR

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "== $*"; }
windows_path() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
cli() { "$wine" "$cli" "$@"; }

appdata_windows="$("$wine" cmd.exe /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')"
appdata="$("$wine" winepath -u "$appdata_windows" 2>/dev/null | tr -d '\r')"
[ -d "$appdata" ] || fail "APPDATA ($appdata_windows) is no folder of the Wine prefix"
preferences="$appdata/Quillvex/preferences.json"
rm -rf "$appdata/Quillvex"

password='Round-trip pass 9'
vault="$work/vault"
mkdir -p "$vault"

step "create a local vault"
printf '%s\n' "$password" | cli create --vault "$(windows_path "$vault")" --level 1 \
  --password-stdin >"$work/create.out" 2>&1 || { cat "$work/create.out"; fail "create"; }
[ -f "$vault/vault.json" ] || fail "create made no vault.json in $vault"
[ -f "$preferences" ] || fail "no preferences at %APPDATA%\\Quillvex ($preferences)"
if grep -qF "$password" "$preferences" "$vault/vault.json"; then fail "the password is stored in clear"; fi

# Starts `unlock --no-mount` and sets $serving (its pid) and $address (the WebDAV address).
serve() {
  local out=$1
  # Wine itself is the background job (no pipeline or function around it), so $! is the
  # process that Ctrl+C is sent to.
  "$wine" "$cli" unlock --no-mount --password-stdin < <(printf '%s\n' "$password") >"$out" 2>&1 &
  serving=$!
  pids+=("$serving")
  address=""
  for _ in $(seq 1 600); do
    address="$(grep -oE 'http://quillvex:[0-9a-f]+@127\.0\.0\.1:[0-9]+/' "$out" | head -n 1 || true)"
    [ -n "$address" ] && return 0
    kill -0 "$serving" 2>/dev/null || { cat "$out"; fail "unlock ended before serving"; }
    sleep 0.1
  done
  cat "$out"
  fail "unlock served nothing within a minute"
}

# Ctrl+C under Wine: SIGINT reaches the console handler, which locks and saves.
stop_serving() {
  local out=$1
  kill -INT "$serving"
  for _ in $(seq 1 300); do
    kill -0 "$serving" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$serving" 2>/dev/null && fail "unlock did not end after Ctrl+C"
  wait "$serving" || { cat "$out"; fail "unlock ended with an error"; }
  grep -q "Vault locked." "$out" || { cat "$out"; fail "unlock did not report the lock"; }
}

step "unlock --no-mount, write and read over WebDAV with Linux curl"
head -c 100000 /dev/urandom >"$work/sample.bin"
serve "$work/unlock1.out"
curl -fsS -T "$work/sample.bin" "${address}sample.bin" || fail "PUT through WebDAV"
curl -fsS -o "$work/read1.bin" "${address}sample.bin" || fail "GET through WebDAV"
cmp -s "$work/sample.bin" "$work/read1.bin" || fail "the file read back differs"
curl -fsS -X PROPFIND -H 'Depth: 1' "$address" | grep -q 'sample.bin' ||
  fail "the listing lacks the file"
stop_serving "$work/unlock1.out"
echo "skipped: the drive letter needs WinFsp, which Wine does not provide (served without it)"

step "unlock again: the file was saved by the lock"
serve "$work/unlock2.out"
curl -fsS -o "$work/read2.bin" "${address}sample.bin" || fail "GET after a new unlock"
cmp -s "$work/sample.bin" "$work/read2.bin" || fail "the saved file differs"
stop_serving "$work/unlock2.out"
if grep -rqF "$(head -c 64 "$work/sample.bin" | od -An -tx1 | tr -d ' \n')" "$vault"; then
  fail "the vault holds the file in clear"
fi

step "config set and get"
cli config set auto_lock_minutes 15 || fail "config set"
[ "$(cli config get auto_lock_minutes | tr -d '\r')" = "15" ] || fail "config get after set"
grep -q '"auto_lock_minutes"' "$preferences" || fail "the setting is not in the preferences"
if cli config set auto_lock_minutes seven >"$work/bad.out" 2>&1; then
  fail "config set accepted a value that is no number"
fi
[ "$(cli config get auto_lock_minutes | tr -d '\r')" = "15" ] || fail "a refused value changed the setting"

step "reset --yes"
cli reset --yes >"$work/reset.out" 2>&1 || { cat "$work/reset.out"; fail "reset"; }
[ ! -e "$vault/vault.json" ] || fail "reset left vault.json"

step "an FTP vault: the profile keeps the FTP password sealed by DPAPI"
ftp_root="$work/ftp"
mkdir -p "$ftp_root/vault"
ftp_password='ftp-secret-51'
# Debian's Python, which has pyftpdlib, not a private one earlier in PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" "$ftp_server" --root "$ftp_root" --user alice --password "$ftp_password" \
  --log "$work/ftp.log" >"$work/ftp.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/ftp.out" ] && break; sleep 0.1; done
ftp_port="$(head -n 1 "$work/ftp.out")"
[[ "$ftp_port" =~ ^[0-9]+$ ]] || { cat "$work/ftp.out"; fail "the FTP server did not start"; }
printf '%s\n%s\n' "$password" "$ftp_password" |
  cli create --ftp-host 127.0.0.1 --ftp-port "$ftp_port" --ftp-user alice --ftp-path /vault \
    --level 1 --password-stdin >"$work/ftp-create.out" 2>&1 ||
  { cat "$work/ftp-create.out"; fail "create on FTP"; }
[ -f "$ftp_root/vault/vault.json" ] || fail "create on FTP made no vault.json"
grep -Eq '"ftp_password": *\{"type": *"protected", *"value": *"dpapi:' "$preferences" ||
  { cat "$preferences"; fail "the FTP password is not sealed by DPAPI"; }
if grep -qF "$ftp_password" "$preferences"; then fail "the FTP password is stored in clear"; fi
# Unlocking asks only the vault's password: the sealed FTP password opens again.
serve "$work/unlock-ftp.out"
curl -fsS -T "$work/sample.bin" "${address}on-ftp.bin" || fail "PUT to the FTP vault"
stop_serving "$work/unlock-ftp.out"
cli reset --yes >"$work/reset-ftp.out" 2>&1 || { cat "$work/reset-ftp.out"; fail "reset on FTP"; }
# A reset of an FTP profile forgets the keys and deletes no file on the server.
[ -e "$ftp_root/vault/vault.json" ] || fail "reset deleted the FTP vault.json"
if grep -qE '"(vault_created|encrypted_password_share|password_salt)"' "$preferences"; then
  fail "reset left the vault's keys in the preferences"
fi

echo "skipped: Windows Hello (no verifier under Wine, and this build has no C++/WinRT)"
echo "cli round trip under Wine: passed"
