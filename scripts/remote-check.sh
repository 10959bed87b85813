#!/usr/bin/env bash
# Drives the Windows-built tavrix.exe's remote window under Wine on a private Xvfb display (large
# enough for the 1280 x 800 remote window beside nothing else) with a Wine prefix of its own,
# against a Linux-built `tavrix-cli host` on 127.0.0.1. Screenshots land in
# WINDOWS_BUILD_DIR/remote-check/. Needs Xvfb, wine, xdotool, x11-apps (xwd), ImageMagick.
# Usage: scripts/remote-check.sh [WINDOWS_BUILD_DIR] [NATIVE_BUILD_DIR]   (defaults build/windows, build/native)
set -uo pipefail
cd "$(dirname "$0")/.."
windows_build=$(cd "${1:-build/windows}" && pwd)
native_build=$(cd "${2:-build/native}" && pwd)
app="$windows_build/src/app/tavrix.exe"
poster="$windows_build/tests/app/tvx_post_message.exe"
cli="$native_build/tools/cli/tavrix-cli"
for f in "$app" "$poster" "$cli"; do
  if [ ! -f "$f" ]; then echo "remote-check: $f is missing (build it first)"; exit 2; fi
done
export WINEPREFIX="$windows_build/wineprefix-remote" WINEDEBUG=-all
fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$fdfile" ] && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$fdfile")"
rm -f "$fdfile"
cleanup() {
  WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
sh scripts/wine-prefix.sh
python3 tests/app/remote_check.py "$app" "$poster" "$cli" "$windows_build/remote-check"
