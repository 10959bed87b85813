#!/usr/bin/env bash
# The whole program on both sides: two Windows-built tavrix.exe under Wine, each with its own Wine
# prefix on its own private Xvfb display. One shares its screen with "Start sharing", the other
# connects to it by address (127.0.0.1) from its connect panel and shows that screen in its remote
# window; then it connects by ID through a Linux-built tavrix-relay on 127.0.0.1 to a Linux-built
# host registered there. Then a helper's whole journey: control asked for and allowed, text typed
# through the picture into the sharer's own window, an arrow in the sharer's overlay. Screenshots
# land in WINDOWS_BUILD_DIR/two-sides-check/. Needs Xvfb, wine, xdotool, x11-apps (xwd), ImageMagick.
# Usage: scripts/two-sides-check.sh [WINDOWS_BUILD_DIR] [NATIVE_BUILD_DIR]   (defaults build/windows, build/native)
set -uo pipefail
cd "$(dirname "$0")/.."
windows_build=$(cd "${1:-build/windows}" && pwd)
app="$windows_build/src/app/tavrix.exe"
native_build=$(cd "${2:-build/native}" && pwd)
poster="$windows_build/tests/app/tvx_post_message.exe"
cli="$native_build/tools/cli/tavrix-cli"
relay="$native_build/tools/relay/tavrix-relay"
for f in "$app" "$poster" "$cli" "$relay"; do
  if [ ! -f "$f" ]; then echo "two-sides-check: $f is missing (build it first)"; exit 2; fi
done
export WINEDEBUG=-all
. scripts/xvfb.sh
sharer_prefix="$windows_build/wineprefix-sharer"
watcher_prefix="$windows_build/wineprefix-watcher"
start_xvfb 1280x800
sharer_display=$DISPLAY sharer_xvfb=$TVX_XVFB_PID
start_xvfb 1600x1000
watcher_display=$DISPLAY watcher_xvfb=$TVX_XVFB_PID
cleanup() {
  WINEPREFIX="$sharer_prefix" wineserver -k 2>/dev/null
  WINEPREFIX="$watcher_prefix" wineserver -k 2>/dev/null
  TVX_XVFB_PID=$sharer_xvfb stop_xvfb
  TVX_XVFB_PID=$watcher_xvfb stop_xvfb
}
trap cleanup EXIT
DISPLAY=$sharer_display WINEPREFIX=$sharer_prefix sh scripts/wine-prefix.sh
DISPLAY=$watcher_display WINEPREFIX=$watcher_prefix sh scripts/wine-prefix.sh
status=0
python3 tests/app/two_sides_check.py "$app" "$poster" "$cli" "$relay" "$sharer_prefix" "$sharer_display" \
  "$watcher_prefix" "$watcher_display" "$windows_build/two-sides-check" || status=1
python3 tests/app/journey_check.py "$app" "$poster" "$sharer_prefix" "$sharer_display" \
  "$watcher_prefix" "$watcher_display" "$windows_build/two-sides-check" || status=1
exit $status
