#!/usr/bin/env bash
# Builds the tavrix-relay package and checks it: the files it holds, a session carried by the
# relay unpacked from it (between a Linux-built host and viewer on 127.0.0.1, relay on several
# threads), its man page, and the systemd unit through systemd-analyze where that is installed.
# Needs the native build's tavrix-cli. Prints "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
cli=build/native/tools/cli/tavrix-cli
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
source tests/support/session_helpers.sh

passed=0
failed=0
check() {
  local name=$1; shift
  if "$@"; then
    echo "PASS $name"; passed=$((passed + 1))
  else
    echo "FAIL $name"; failed=$((failed + 1))
    for f in "$work"/*.out "$work"/*.err; do [ -f "$f" ] && { echo "--- $f"; tail -n 15 "$f"; }; done
  fi
}

deb=$(scripts/package-relay.sh "$work/out") || { echo "FAIL the package does not build"; exit 1; }
dpkg-deb -c "$deb" >"$work/contents.out"
dpkg-deb -x "$deb" "$work/root"
unit=$work/root/lib/systemd/system/tavrix-relay.service

contents() {
  local expected=(
    "-rwxr-xr-x root/root .* ./usr/bin/tavrix-relay$"
    "-rw-r--r-- root/root .* ./lib/systemd/system/tavrix-relay.service$"
    "-rw-r--r-- root/root .* ./etc/default/tavrix-relay$"
    "-rw-r--r-- root/root .* ./usr/share/man/man8/tavrix-relay.8.gz$"
    "-rw-r--r-- root/root .* ./usr/share/doc/tavrix-relay/copyright$"
  )
  local line ok=0
  for line in "${expected[@]}"; do
    grep -q -- "$line" "$work/contents.out" || { echo "missing: $line" >>"$work/check.err"; ok=1; }
  done
  # Control data: the conffile, and what the package is.
  dpkg-deb -f "$deb" Package | grep -qx tavrix-relay || ok=1
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/default/tavrix-relay || ok=1
  return $ok
}

licences() {
  local copyright=$work/root/usr/share/doc/tavrix-relay/copyright
  grep -q "Boost Software License - Version 1.0" "$copyright" &&
    grep -q "THE SOFTWARE IS PROVIDED \"AS IS\"" "$copyright" && grep -q "^Files: \*" "$copyright"
}

unit_settings() {
  local setting
  for setting in DynamicUser=yes NoNewPrivileges=yes ProtectSystem=strict Restart=on-failure \
    'EnvironmentFile=-/etc/default/tavrix-relay' 'ExecStart=/usr/bin/tavrix-relay $TAVRIX_RELAY_OPTIONS'; do
    grep -qxF "$setting" "$unit" || { echo "unit lacks $setting" >>"$work/check.err"; return 1; }
  done
  # Room for the default connection limit, the descriptors the relay keeps back, and more.
  local files
  files=$(sed -n 's/^LimitNOFILE=//p' "$unit")
  [ -n "$files" ] && [ "$files" -ge 20100 ]
}

# The options file's line is what the unit passes on: the relay must take it as it stands.
default_options() {
  local options
  options=$(sed -n 's/^TAVRIX_RELAY_OPTIONS="\(.*\)"$/\1/p' "$work/root/etc/default/tavrix-relay")
  [ -n "$options" ] || return 1
  # shellcheck disable=SC2086
  "$work/root/usr/bin/tavrix-relay" $options --port 0 --bind 127.0.0.1 2>"$work/default.err" &
  local pid=$!
  pids+=($pid)
  wait_for_line "$work/default.err" "Relay listening" 10 || return 1
  kill -TERM "$pid"
  wait "$pid"
}

help_lists_every_option() {
  local relay=$work/root/usr/bin/tavrix-relay option man
  man=$(zcat "$work/root/usr/share/man/man8/tavrix-relay.8.gz")
  "$relay" --version | grep -q "^tavrix-relay [0-9]" || return 1
  for option in --port --bind --max-connections --threads --per-address-connections --per-address-ids \
      --per-address-lookups --version --help; do
    "$relay" --help | grep -q -- "$option" || { echo "--help lacks $option" >>"$work/check.err"; return 1; }
    grep -q -- "${option//-/\\\\-}" <<<"$man" || { echo "man page lacks $option" >>"$work/check.err"; return 1; }
  done
}

# The unpacked relay, on three threads, carries a host's session to a viewer by its ID, and the
# probe reads its state.
session() {
  local rport hport id=246813579
  rport=$(free_port)
  hport=$(free_port)
  "$work/root/usr/bin/tavrix-relay" --port "$rport" --bind 127.0.0.1 --threads 3 2>"$work/relay.err" &
  pids+=($!)
  wait_for_line "$work/relay.err" "Relay listening" 10 || return 1
  grep -q "on 3 threads" "$work/relay.err" || return 1
  "$cli" host --port "$hport" --loopback --relay "127.0.0.1:$rport" --id "$id" --source synthetic:640x360:typing \
    --duration 60 >"$work/host.out" 2>"$work/host.err" &
  pids+=($!)
  wait_for_line "$work/host.out" 'Relay ready' 60 || return 1
  "$cli" view 127.0.0.1 --port "$rport" --relay-id "$id" --frames 10 --duration 30 \
    >"$work/view.out" 2>"$work/view.err" || return 1
  grep -q '"event":"Connected"' "$work/view.out" || return 1
  "$cli" probe 127.0.0.1 --port "$rport" >"$work/probe.out" 2>&1 || return 1
  grep -q "online *1 sharing *[1-9][0-9]* connections carried" "$work/probe.out"
}

# A per-address limit given on the command line holds: with room for two connections from one
# address, a third from it is refused while the two stay open.
per_address_limit() {
  local rport
  rport=$(free_port)
  "$work/root/usr/bin/tavrix-relay" --port "$rport" --bind 127.0.0.1 --per-address-connections 2 \
    2>"$work/limit.err" &
  pids+=($!)
  wait_for_line "$work/limit.err" "Relay listening" 10 || return 1
  exec 7<>"/dev/tcp/127.0.0.1/$rport" 8<>"/dev/tcp/127.0.0.1/$rport" || return 1
  grep -q "Refusing" "$work/limit.err" && { exec 7>&- 8>&-; return 1; }
  exec 9<>"/dev/tcp/127.0.0.1/$rport"
  local ok=0
  wait_for_line "$work/limit.err" "its address holds or opens too many connections" 10 || ok=1
  exec 7>&- 8>&- 9>&-
  return $ok
}

unit_verifies() {
  if ! command -v systemd-analyze >/dev/null; then
    echo "SKIP systemd-analyze verify: systemd-analyze is not installed (scripts/setup.sh installs systemd)"
    return 0
  fi
  # The unit as installed, but pointing at the unpacked relay: verify checks that ExecStart's
  # program exists. It works without a running systemd (as in a build container).
  mkdir -p "$work/unit"
  sed "s|^ExecStart=/usr/bin/tavrix-relay|ExecStart=$work/root/usr/bin/tavrix-relay|" "$unit" \
    >"$work/unit/tavrix-relay.service"
  if ! systemd-analyze verify --man=no "$work/unit/tavrix-relay.service" >"$work/verify.err" 2>&1; then
    cat "$work/verify.err"
    return 1
  fi
  # Unknown or ignored settings are only warnings: they fail the check too.
  if grep -i "tavrix-relay" "$work/verify.err"; then return 1; fi
}

check "package contents" contents
check "licence texts" licences
check "unit settings" unit_settings
check "options file works as installed" default_options
check "--help, --version and the man page" help_lists_every_option
check "unpacked relay carries a session (3 threads)" session
check "a per-address limit from the command line" per_address_limit
check "systemd-analyze verify" unit_verifies
echo "relay package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
