# Fetches Debian's own source package of a library, for the Windows build's static copies of the
# libraries the native build links (sourced by scripts/*-mingw.sh, not run alone).
#
#   debian_source PACKAGE VERSION WORKDIR   prints the unpacked source tree's path
#
# apt checks the .dsc and the tarballs against the hashes of the archive's signed Sources index,
# as it does for every package. When the machine has no source entry at all (a stock Debian 12
# has none) a deb-src entry is added beside each deb entry of the Debian archive. Needs root (or
# sudo) only then and to install dpkg-dev.

debian_source() {
  local package=$1 version=$2 work=$3
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  if ! dpkg-query -W -f='${Status}' dpkg-dev 2>/dev/null | grep -q "install ok installed"; then
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends dpkg-dev >&2
  fi
  if ! _debian_has_deb_src; then
    local entries
    entries=$(mktemp)
    # deb822 files: the same stanzas with Types: deb-src.
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:[^\n]*debian/ {
             sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f" >>"$entries"
    done
    # One-line files: the same lines with deb-src.
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      sed -nE 's/^[[:space:]]*deb([[:space:]]+.*debian.*)$/deb-src\1/p' "$f" >>"$entries"
    done
    if [ ! -s "$entries" ]; then
      echo "debian-source: no Debian archive found in /etc/apt to add a deb-src entry for" >&2
      rm -f "$entries"
      return 1
    fi
    if grep -q '^Types:' "$entries"; then
      $sudo install -m 644 "$entries" /etc/apt/sources.list.d/tavrix-deb-src.sources
    else
      $sudo install -m 644 "$entries" /etc/apt/sources.list.d/tavrix-deb-src.list
    fi
    rm -f "$entries"
  fi
  if ! apt-cache showsrc "$package" 2>/dev/null | grep -qx "Version: $version"; then
    $sudo apt-get update -qq
  fi
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && apt-get source -qq "$package=$version" >/dev/null) || return 1
  local src
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n1)
  if [ -z "$src" ]; then
    echo "debian-source: apt-get source gave no source tree for $package" >&2
    return 1
  fi
  echo "$src"
}

_debian_has_deb_src() {
  grep -qsE '^[[:space:]]*Types:.*deb-src' /etc/apt/sources.list.d/*.sources ||
    grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list
}
