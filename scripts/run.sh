#!/usr/bin/env bash
# Builds the Windows programs and starts Tavrix (tavrix.exe) under Wine, on this display or, when
# there is none, on a private Xvfb display (the script says how to look at it). It runs until its
# window is quit from the tray or the script gets Ctrl+C. Any arguments go to tavrix-cli instead.
# With --with-host it also starts a headless host on 127.0.0.1 sharing a moving synthetic picture,
# and says what to type in the connect panel, so the remote window can be tried on one machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
with_host=0
if [ "${1:-}" = "--with-host" ]; then
  with_host=1
  shift
fi
scripts/setup.sh
cmake --preset windows >/dev/null
export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all

if [ $# -gt 0 ]; then
  cmake --build --preset windows --target tavrix-cli
  sh scripts/wine-prefix.sh
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wine build/windows/tools/cli/tavrix-cli.exe "$@"
  exit
fi

cmake --build --preset windows --target tavrix tavrix-cli
if [ -z "${DISPLAY:-}" ]; then
  . scripts/xvfb.sh
  start_xvfb
  echo "No display here: Tavrix runs on the private X display $DISPLAY. To look at it:"
  echo "  xwd -display $DISPLAY -root -silent | convert xwd:- tavrix.png    (a screenshot)"
  echo "  x11vnc -display $DISPLAY -localhost   (if x11vnc is installed; then a VNC viewer on localhost:5900)"
fi
# The prefix's wineserver keeps the display it starts with and outlives every program on purpose
# (tests start faster); here nothing else uses it, so it goes when Tavrix ends, Ctrl+C included.
trap 'wineserver -k 2>/dev/null || true; if type stop_xvfb >/dev/null 2>&1; then stop_xvfb; fi' EXIT
sh scripts/wine-prefix.sh
if [ "$with_host" = 1 ]; then
  # Another port than Tavrix's own 7788, so "Start sharing" still works beside it; a fresh code.
  host_port=7789
  host_code=$(LC_ALL=C tr -dc 'A-HJ-NP-Z2-9' </dev/urandom 2>/dev/null | head -c 6 || true)
  wine build/windows/tools/cli/tavrix-cli.exe host --port "$host_port" --loopback --code "$host_code" \
    --source synthetic:1280x720:video --fps 30 >/dev/null 2>&1 &
  host_pid=$!
  trap 'kill "$host_pid" 2>/dev/null || true; wineserver -k 2>/dev/null || true; if type stop_xvfb >/dev/null 2>&1; then stop_xvfb; fi' EXIT
  echo "A headless host shares a moving test picture on 127.0.0.1 (this machine only). To watch it, in"
  echo "Tavrix's \"CONNECT TO ANOTHER PC\" panel choose \"Same network\" and type:"
  echo "  address  127.0.0.1"
  echo "  port     $host_port"
  echo "  code     $host_code"
  echo "then press \"Connect\": the remote window opens with the host's picture."
else
  echo "Tavrix is starting. Press \"Start sharing\" to share this screen on port 7788; watch it from"
  echo "another terminal with:"
  echo "  WINEPREFIX=$WINEPREFIX wine build/windows/tools/cli/tavrix-cli.exe view 127.0.0.1 --save picture.bmp"
fi
wine build/windows/src/app/tavrix.exe
