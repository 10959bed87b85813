#!/usr/bin/env bash
# Sessions between the two builds over loopback: a Windows-built host under Wine serves a
# Linux-built viewer and the other way round, and a Linux-built relay carries a session from a
# Linux-built viewer to a Windows-built host by its ID. Needs both builds, a running wineserver
# (scripts/wine-prefix.sh) and WINEPREFIX set. Every session runs encrypted with an access code, and
# each check asks the viewer to confirm it was. Prints "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
native=build/native/tools/cli/tavrix-cli
relay=build/native/tools/relay/tavrix-relay
windows=build/windows/tools/cli/tavrix-cli.exe
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

run_native() { "$native" "$@"; }
run_windows() { WINEDEBUG=-all wine "$windows" "$@"; }

source tests/support/session_helpers.sh

passed=0
failed=0
check() {
  local name=$1; shift
  if "$@"; then
    echo "PASS $name"; passed=$((passed + 1))
  else
    echo "FAIL $name"; failed=$((failed + 1))
    for f in "$work"/*; do echo "--- $f"; tail -n 15 "$f"; done
  fi
}

# A host from one build, a viewer from the other; the viewer must get 10 frames of an encrypted
# session, in the extended picture that two Tavrix programs use by default, or in the classic one
# with "classic".
direct_session() {
  local host=$1 viewer=$2 picture=${3:-extended} port out flags=()
  [ "$picture" = classic ] && flags=(--classic)
  port=$(free_port)
  out="$work/host-$host-$port.out"
  "run_$host" host --port "$port" --loopback --code K7PQ2X --source synthetic:640x360:typing --duration 60 \
    >"$out" 2>"$work/host-$host-$port.err" &
  pids+=($!)
  wait_for_line "$out" '"event":"Started"' 60 || return 1
  "run_$viewer" view 127.0.0.1 --port "$port" --code k7pq2x --frames 10 --duration 30 "${flags[@]}" \
    >"$work/view-$viewer-$port.out" 2>"$work/view-$viewer-$port.err" || return 1
  grep -q '"event":"Connected"' "$work/view-$viewer-$port.out" &&
    grep -q '"security":"encrypted"' "$work/view-$viewer-$port.out" &&
    grep -q "\"picture\":\"$picture\"" "$work/view-$viewer-$port.out"
}

relay_session() {
  local rport hport id=123456789
  rport=$(free_port)
  hport=$(free_port)
  "$relay" --port "$rport" --bind 127.0.0.1 --threads 3 2>"$work/relay.err" &
  pids+=($!)
  wait_for_line "$work/relay.err" "Relay listening" 10 || return 1
  run_windows host --port "$hport" --loopback --code K7PQ2X --relay "127.0.0.1:$rport" --id "$id" \
    --source synthetic:640x360:typing \
    --duration 60 >"$work/relay-host.out" 2>"$work/relay-host.err" &
  pids+=($!)
  wait_for_line "$work/relay-host.out" 'Relay ready' 60 || return 1
  run_native view 127.0.0.1 --port "$rport" --relay-id "$id" --code k7pq2x --frames 10 --duration 30 \
    >"$work/relay-view.out" 2>"$work/relay-view.err" || return 1
  grep -q '"event":"Connected"' "$work/relay-view.out" && grep -q '"security":"encrypted"' "$work/relay-view.out" &&
    grep -q '"picture":"extended"' "$work/relay-view.out"
}

check "windows host -> linux viewer, encrypted" direct_session windows native
check "linux host -> windows viewer, encrypted" direct_session native windows
check "windows host -> linux classic viewer, encrypted" direct_session windows native classic
check "linux relay: linux viewer -> windows host by ID, encrypted end to end" relay_session
echo "cross-build: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
