#!/usr/bin/env bash
# Drives the Windows-built tavrix.exe's remote window under Wine on a private Xvfb display (large
# enough for the 1280 x 800 remote window beside nothing else) with a Wine prefix of its own,
# against a Linux-built `tavrix-cli host` on 127.0.0.1: first watching (remote_check.py), then
# drawing and driving (driving_check.py). Screenshots land in WINDOWS_BUILD_DIR/remote-check/. Needs Xvfb, wine, xdotool, x11-apps (xwd), ImageMagick.
# Usage: scripts/remote-check.sh [WINDOWS_BUILD_DIR] [NATIVE_BUILD_DIR]   (defaults build/windows, build/native)
set -uo pipefail
cd "$(dirname "$0")/.."
windows_build=$(cd "${1:-build/windows}" && pwd)
native_build=$(cd "${2:-build/native}" && pwd)
app="$windows_build/src/app/tavrix.exe"
poster="$windows_build/tests/app/tvx_post_message.exe"
clipboard="$windows_build/tests/app/tvx_set_clipboard.exe"
cli="$native_build/tools/cli/tavrix-cli"
for f in "$app" "$poster" "$clipboard" "$cli"; do
  if [ ! -f "$f" ]; then echo "remote-check: $f is missing (build it first)"; exit 2; fi
done
export WINEPREFIX="$windows_build/wineprefix-remote" WINEDEBUG=-all
. scripts/xvfb.sh
start_xvfb 1600x1000
trap 'WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null; stop_xvfb' EXIT
sh scripts/wine-prefix.sh
status=0
python3 tests/app/remote_check.py "$app" "$poster" "$clipboard" "$cli" "$windows_build/remote-check" || status=1
python3 tests/app/driving_check.py "$app" "$poster" "$cli" "$windows_build/remote-check" || status=1
exit $status
