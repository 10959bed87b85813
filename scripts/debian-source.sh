# Shared by the scripts that build a library of the Windows build from Debian's own source
# package (source it; it defines functions only).
#
#   debian_source PACKAGE VERSION WORKDIR
#
# Unpacks the source package PACKAGE of exactly VERSION into WORKDIR (which it empties first) and
# prints the path of the source tree. apt fetches the .dsc and the tarballs and checks them against
# the hashes of the archive's signed Sources index, as it does for every package. When the machine
# has no source entry at all (a stock Debian 12 has none), a deb-src entry is added beside each deb
# entry of the Debian archive; dpkg-dev (which apt-get source needs) is installed when missing.
# Needs root (or sudo) only for those two.

debian_source_sudo() {
  if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi
}

debian_source_has_deb_src() {
  grep -qsE '^[[:space:]]*Types:.*deb-src' /etc/apt/sources.list.d/*.sources ||
    grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list
}

debian_source_add_deb_src() {
  local entries f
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
    debian_source_sudo install -m 644 "$entries" /etc/apt/sources.list.d/tavrix-deb-src.sources
  else
    debian_source_sudo install -m 644 "$entries" /etc/apt/sources.list.d/tavrix-deb-src.list
  fi
  rm -f "$entries"
}

debian_source() {
  local package=$1 version=$2 work=$3 src
  if ! dpkg-query -W -f='${Status}' dpkg-dev 2>/dev/null | grep -q "install ok installed"; then
    debian_source_sudo apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive debian_source_sudo apt-get install -y -qq --no-install-recommends dpkg-dev >&2
  fi
  if ! debian_source_has_deb_src; then
    debian_source_add_deb_src || return 1
  fi
  if ! apt-cache showsrc "$package" 2>/dev/null | grep -qx "Version: $version"; then
    debian_source_sudo apt-get update -qq >&2
  fi
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && apt-get source -qq "$package=$version" >/dev/null) || return 1
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n1)
  if [ -z "$src" ]; then
    echo "debian-source: apt-get source gave no source tree for $package" >&2
    return 1
  fi
  echo "$src"
}
