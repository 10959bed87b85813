#!/usr/bin/env bash
# Files and chat between a headless host and a headless viewer over loopback: the viewer's files
# arrive identical in the host's folder, the host's file in the viewer's, and a chat line from each
# side reaches the other. Usage: files_chat_check.sh WORK HOST_CLI VIEW_CLI [EMULATOR...]
# A program ending in .exe runs under EMULATOR (Wine); the other runs as it is.
set -uo pipefail
work=$1 host_cli=$2 view_cli=$3
shift 3
emulator=("$@")
rm -rf "$work" && mkdir -p "$work"/send "$work"/at-host "$work"/at-viewer
pids=()
trap 'exec 3>&- 2>/dev/null; for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null' EXIT

failed=0
source "$(dirname "$0")/../support/session_helpers.sh"

: >"$work/send/empty.txt"
printf 'x' >"$work/send/one.bin"
head -c 2000003 /dev/urandom >"$work/send/data.bin"
printf 'notes\n' >"$work/send/Zoë notes.txt"
printf 'a fix\r\n' >"$work/send/fix.cmd"

# Wrong usage: options that need files or a folder without them.
for bad in "--send" "--send --chat" "--accept-files"; do
  # shellcheck disable=SC2086
  (cd "$work" && run "$view_cli" view 127.0.0.1 $bad) >"$work/usage.out" 2>&1 </dev/null
  rc=$?
  [ "$rc" -eq 2 ] || fail "view 127.0.0.1 $bad: exit code $rc, expected 2"
done

port=$(free_port)
mkfifo "$work/host.in"
(cd "$work" && run "$host_cli" host --port "$port" --loopback --source synthetic:256x128:static --name Helper \
  --accept-files at-host --send send/fix.cmd --chat <host.in >host.out 2>host.err) &
pids+=($!)
exec 3>"$work/host.in"
if ! wait_for_line "$work/host.out" '"event":"Started"' 60; then
  fail "the host did not start: $(tail -3 "$work/host.err")"
else
  # --- files both ways: the viewer's offer and the host's, in whichever order they end ----------
  # (The viewer would end with its own offer; the host's may come after it, so it is kept going.)
  (cd "$work" && run "$view_cli" view 127.0.0.1 --port "$port" --name Ann --accept-files at-viewer --duration 60 \
    --send send/empty.txt send/one.bin send/data.bin "send/Zoë notes.txt") >"$work/view1.out" 2>"$work/view1.err" \
    </dev/null &
  viewer=$!
  pids+=($viewer)
  for _ in $(seq 1 600); do
    grep -aq '"direction":"sending","offer":1,"state":"complete"' "$work/view1.out" &&
      grep -aq '"direction":"receiving","offer":1,"state":"complete"' "$work/view1.out" && break
    sleep 0.1
  done
  pkill -TERM -P "$viewer" 2>/dev/null
  kill "$viewer" 2>/dev/null
  wait "$viewer" 2>/dev/null
  grep -aq '"error"' "$work/view1.out" && fail "the sending viewer reported an error: $(grep -a error "$work/view1.out" | tail -2)"
  for f in empty.txt one.bin data.bin "Zoë notes.txt"; do
    cmp -s "$work/send/$f" "$work/at-host/$f" || fail "'$f' did not arrive identical at the host"
  done
  cmp -s "$work/send/fix.cmd" "$work/at-viewer/fix.cmd" || fail "the host's file did not arrive identical at the viewer"
  grep -aq '"direction":"sending","offer":1,"state":"complete"' "$work/view1.out" ||
    fail "the viewer did not report its offer complete"
  ls "$work/at-host" "$work/at-viewer" | grep -q 'tavrix-part' && fail "a partial file was left behind"

  # --- chat: a line from each side reaches the other -------------------------------------------
  (sleep 3; echo "click the blue button"; sleep 4) |
    (cd "$work" && run "$view_cli" view 127.0.0.1 --port "$port" --name Bob --chat --duration 8) \
    >"$work/view2.out" 2>"$work/view2.err" &
  viewer=$!
  pids+=($viewer)
  wait_for_line "$work/host.out" '"event":"ViewerJoined","text":"Bob"' 30 || fail "the chatting viewer did not join"
  echo 'from the "host"' >&3
  wait "$viewer"
  grep -aq '"sender":"Helper","text":"from the \\"host\\"","mine":false' "$work/view2.out" ||
    fail "the host's line did not reach the viewer"
  grep -aq '"sender":"Bob","text":"click the blue button","mine":true' "$work/view2.out" ||
    fail "the viewer's own line did not come back to it"
  wait_for_line "$work/host.out" '"sender":"Bob","text":"click the blue button","mine":false' 10 ||
    fail "the viewer's line did not reach the host"
fi
exec 3>&-

if [ "$failed" -ne 0 ]; then
  for f in "$work"/*.out "$work"/*.err; do echo "--- $f"; tail -n 8 "$f"; done
  exit 1
fi
echo "files and chat: both ways, identical"
