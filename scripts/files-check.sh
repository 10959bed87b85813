#!/usr/bin/env bash
# Chat and files in the Windows-built tavrix.exe's windows under Wine on a private Xvfb display with
# a Wine prefix of its own, against a Linux-built `tavrix-cli` on 127.0.0.1 (tests/app/files_check.py).
# Screenshots land in WINDOWS_BUILD_DIR/files-check/. Needs Xvfb, wine, xdotool, x11-apps (xwd),
# ImageMagick.
# Usage: scripts/files-check.sh [WINDOWS_BUILD_DIR] [NATIVE_BUILD_DIR]   (defaults build/windows, build/native)
set -uo pipefail
cd "$(dirname "$0")/.."
windows_build=$(cd "${1:-build/windows}" && pwd)
native_build=$(cd "${2:-build/native}" && pwd)
app="$windows_build/src/app/tavrix.exe"
poster="$windows_build/tests/app/tvx_post_message.exe"
cli="$native_build/tools/cli/tavrix-cli"
for f in "$app" "$poster" "$cli"; do
  if [ ! -f "$f" ]; then echo "files-check: $f is missing (build it first)"; exit 2; fi
done
export WINEPREFIX="$windows_build/wineprefix-files" WINEDEBUG=-all
. scripts/xvfb.sh
start_xvfb 1600x1000
trap 'WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null; stop_xvfb' EXIT
sh scripts/wine-prefix.sh
python3 tests/app/files_check.py "$app" "$poster" "$cli" "$windows_build/files-check"
