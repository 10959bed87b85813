#!/usr/bin/env bash
# Runs scripts/check-layers.sh on small trees: a clean one passes, and each kind of violation makes
# it fail and name the file. Usage: check_layers_test.sh CHECK_SCRIPT SCRATCH_DIR
set -uo pipefail
check=$1
work=$2
failures=0

# A tree that keeps every rule: each layer using only what is under it.
clean_tree() {
  rm -rf "$work/tree" && mkdir -p "$work/tree"
  cd "$work/tree" || exit 2
  mkdir -p src/foundation src/media src/transfer src/host src/settings src/ui/toolkit src/ui/win src/ui/home \
           src/ui/overlay src/app tools/cli tests/ui
  printf '#pragma once\n' > src/foundation/log.h
  printf '#include "foundation/log.h"\n' > src/media/tile_grid.h
  printf '#include "foundation/log.h"\n' > src/transfer/file_channel.h
  printf '#include "media/tile_grid.h"\n#include "foundation/version.h"\n#include "transfer/file_channel.h"\n' > src/host/server.h
  printf '#include "host/server.h"\n' > src/settings/settings_model.h
  printf '#include "foundation/log.h"\n' > src/ui/toolkit/canvas.h
  printf '#include <windows.h>\n#include "ui/toolkit/canvas.h"\n' > src/ui/win/app_window_win.h
  printf '#include "ui/win/app_window_win.h"\n' > src/ui/win/app_window_win.cpp
  printf '#include "ui/toolkit/canvas.h"\n#include "settings/settings_model.h"\n' > src/ui/home/home_view.h
  printf '#include "ui/win/app_window_win.h"\n#include "ui/home/home_view.h"\n' > src/ui/home/home_window_win.h
  printf '#include "ui/toolkit/canvas.h"\n' > src/ui/overlay/overlay_renderer.h
  printf '#include "ui/home/home_window_win.h"\n' > src/app/main_win.cpp
  printf '#include "settings/settings_model.h"\n#include "loopback.h"\n' > tools/cli/main.cpp
  printf '#include <Windows.h>\n' > tests/ui/input_sink_win_test.cpp
  printf '#include "ui/win/app_window_win.h"\n' > tests/ui/canvas_test_win.cpp
}

expect() {  # expect NAME pass|fail [TEXT]: runs the check on the tree as it stands
  local name=$1 want=$2 text=${3:-} out rc
  out=$("$check" "$work/tree" 2>&1); rc=$?
  if [ "$want" = pass ] && [ $rc -ne 0 ]; then
    echo "FAIL $name: the check failed on a clean tree:"; echo "$out"; failures=$((failures + 1))
  elif [ "$want" = fail ] && [ $rc -ne 1 ]; then
    echo "FAIL $name: exit code $rc instead of 1:"; echo "$out"; failures=$((failures + 1))
  elif [ -n "$text" ] && ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL $name: no line with '$text' in:"; echo "$out"; failures=$((failures + 1))
  fi
}

clean_tree
expect "clean tree" pass

# name | file | line added to it | text the report must hold
while IFS='|' read -r name file added text; do
  [ -n "$name" ] || continue
  clean_tree
  mkdir -p "$(dirname "$file")"
  printf '%s\n' "$added" >> "$file"
  expect "$name" fail "$text"
done <<'CASES'
media includes the interface|src/media/tile_grid.h|#include "ui/toolkit/canvas.h"|src/media/tile_grid.h:2: includes "ui/toolkit/canvas.h", but src/media may not use src/ui/toolkit
foundation includes net|src/foundation/log.h|#include "net/connection.h"|src/foundation/log.h:2: includes "net/connection.h"
host includes settings|src/host/server.h|#include "settings/settings_model.h"|src/host/server.h:4: includes "settings/settings_model.h"
transfer includes media|src/transfer/file_channel.h|#include "media/tile_grid.h"|src/transfer/file_channel.h:2: includes "media/tile_grid.h", but src/transfer may not use src/media
transfer includes host|src/transfer/file_channel.h|#include "host/server.h"|but src/transfer may not use src/host
viewer includes host|src/viewer/viewer.h|#include "host/server.h"|src/viewer/viewer.h:1: includes "host/server.h", but src/viewer may not use src/host
toolkit includes media|src/ui/toolkit/canvas.h|#include "media/tile_grid.h"|but src/ui/toolkit may not use src/media
toolkit includes the Windows backend|src/ui/toolkit/canvas.h|#include "ui/win/app_window_win.h"|src/ui/toolkit/canvas.h:2: includes "ui/win/app_window_win.h"
overlay includes home|src/ui/overlay/overlay_renderer.h|#include "ui/home/home_view.h"|but src/ui/overlay may not use src/ui/home
home includes remote|src/ui/home/home_view.h|#include "ui/remote/remote_view.h"|but src/ui/home may not use src/ui/remote
portable file includes a _win header|src/ui/home/home_view.h|#include "ui/win/app_window_win.h"|src/ui/home/home_view.h:3: includes "ui/win/app_window_win.h", but is not a *_win file
portable tool includes windows.h|tools/cli/main.cpp|#include <windows.h>|tools/cli/main.cpp:3: includes <windows.h>, but is not a *_win file
portable test includes a _win header|tests/ui/canvas_test.cpp|#include "ui/win/app_window_win.h"|tests/ui/canvas_test.cpp:1: includes "ui/win/app_window_win.h", but is not a *_win file
windows.h in mixed case|src/ui/home/home_view.h|#include <Windows.h>|src/ui/home/home_view.h:3: includes <windows.h>
a folder without a rule|src/gadgets/gadget.h|#include "foundation/log.h"|folder src/gadgets has no row
a file outside every folder|src/loose.h|#include "foundation/log.h"|src/loose.h: is outside every layer folder
CASES

rm -rf "$work/tree"
if [ $failures -ne 0 ]; then echo "check-layers test: $failures failed"; exit 1; fi
echo "check-layers test: PASS"
