#!/usr/bin/env bash
# Fails when a source file includes what its layer may not use:
#  - a folder of src/ includes a project header from a folder not in its row of the table below
#    (a layer uses only the layers beneath it; the interface's folders only the parts under them);
#  - a portable file (its name has no "_win") includes a *_win.h header or <windows.h>.
# Usage: scripts/check-layers.sh [ROOT]   (ROOT is the repository, by default this script's one)
# Prints one line per violation; exit code 0 when there is none, 1 otherwise.
set -uo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}

# folder under src/ | the folders its files may include from (its own is always allowed)
rules='
foundation     |
net            | foundation
media          | foundation net
transfer       | foundation net
host           | foundation net media transfer
viewer         | foundation net media transfer
settings       | foundation net media transfer host
ui/toolkit     | foundation
ui/clipboard   | foundation
ui/frame       | foundation
ui/win         | foundation ui/toolkit ui/clipboard ui/frame
ui/annotations | foundation net media ui/toolkit
ui/overlay     | foundation net media ui/toolkit ui/clipboard ui/frame ui/win ui/annotations
ui/extras      | foundation transfer ui/toolkit
ui/home        | foundation net media transfer host viewer settings ui/toolkit ui/clipboard ui/frame ui/win ui/annotations ui/overlay ui/extras
ui/remote      | foundation net media transfer host viewer settings ui/toolkit ui/clipboard ui/frame ui/win ui/annotations ui/overlay ui/extras
app            | foundation net media transfer host viewer settings ui/toolkit ui/clipboard ui/frame ui/win ui/annotations ui/overlay ui/extras ui/home ui/remote
'

cd "$root" || { echo "check-layers: no folder $root"; exit 2; }
[ -d src ] || { echo "check-layers: $root has no src folder"; exit 2; }

# "path:line:text" for every #include of every C++ file under the given folders.
includes() {
  find "$@" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' -o -name '*.in' \) \
    -print0 2>/dev/null | sort -z | xargs -0 -r grep -Hn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' --
}

includes src | awk -v rules="$rules" '
  BEGIN {
    n = split(rules, rows, "\n")
    for (i = 1; i <= n; i++) {
      if (rows[i] !~ /\|/) continue
      split(rows[i], half, "|")
      folder = half[1]; gsub(/[[:space:]]/, "", folder)
      allowed[folder] = " " folder " "
      m = split(half[2], uses, " ")
      for (j = 1; j <= m; j++) allowed[folder] = allowed[folder] uses[j] " "
    }
    bad = 0
  }
  # The layer of a path under src/: "ui/<part>" inside the interface, else its first folder.
  function layer(path,    p) {
    split(path, p, "/")
    if (p[1] == "ui") return (p[3] == "" ? "" : "ui/" p[2])
    return (p[2] == "" ? "" : p[1])
  }
  {
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    line = rest; sub(/:.*/, "", line)
    text = substr(rest, length(line) + 2)
    if (text !~ /"[^"]*\/[^"]*"/) next  # only project headers name a folder
    header = text; sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
    from = layer(substr(file, 5))
    if (from == "") { print file ": is outside every layer folder"; bad = 1; next }
    if (!(from in allowed)) { print file ": folder src/" from " has no row in scripts/check-layers.sh"; bad = 1; next }
    to = layer(header)
    if (to == "" || !(to in allowed)) next  # not one of ours (generated or third-party)
    if (index(allowed[from], " " to " ") == 0) {
      print file ":" line ": includes \"" header "\", but src/" from " may not use src/" to
      bad = 1
    }
  }
  END { exit bad }
'
status=$?

# Windows headers only in Windows files, in every folder that holds code.
includes src tools tests | awk '
  BEGIN { bad = 0 }
  {
    file = $0; sub(/:.*/, "", file)
    base = file; sub(/.*\//, "", base)
    if (base ~ /_win([._]|$)/) next
    rest = substr($0, length(file) + 2)
    line = rest; sub(/:.*/, "", line)
    text = substr(rest, length(line) + 2)
    if (tolower(text) ~ /[<"]windows\.h[>"]/) {
      print file ":" line ": includes <windows.h>, but is not a *_win file"; bad = 1
    } else if (text ~ /[<"][^">]*_win\.h[>"]/) {
      header = text; sub(/^[^<"]*[<"]/, "", header); sub(/[>"].*/, "", header)
      print file ":" line ": includes \"" header "\", but is not a *_win file"; bad = 1
    }
  }
  END { exit bad }
'
[ $? -eq 0 ] || status=1

if [ $status -ne 0 ]; then echo "check-layers: FAIL"; exit 1; fi
echo "check-layers: PASS"
