#!/usr/bin/env bash
# Builds the Debian package tavrix-relay from this repository: the optimised relay, its systemd
# unit, the options file, the man page and the licence texts. Prints the package's path.
#   scripts/package-relay.sh [OUTPUT-FOLDER]      (default build/package)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-build/package}
mkdir -p "$out"
out=$(cd "$out" && pwd)

cmake --preset native-release >/dev/null
cmake --build --preset native-release --target tavrix-relay >/dev/null

version=$(sed -n 's/^project(Tavrix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
package=tavrix-relay
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
chmod 0755 "$stage"
files=tools/relay/package

install -D -m 0755 build/native-release/tools/relay/tavrix-relay "$stage/usr/bin/tavrix-relay"
strip --strip-unneeded "$stage/usr/bin/tavrix-relay"
install -D -m 0644 "$files/tavrix-relay.service" "$stage/lib/systemd/system/tavrix-relay.service"
install -D -m 0644 "$files/tavrix-relay.default" "$stage/etc/default/tavrix-relay"
mkdir -p "$stage/usr/share/man/man8"
sed "s/@VERSION@/$version/" "$files/tavrix-relay.8" | gzip -9n >"$stage/usr/share/man/man8/tavrix-relay.8.gz"

doc="$stage/usr/share/doc/$package"
mkdir -p "$doc"
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: tavrix-relay"
  echo
  echo "Files: *"
  echo "Copyright: the Tavrix authors"
  echo "License: none-granted"
  echo " The Tavrix repository carries no licence file: no licence is granted beyond what its"
  echo " authors grant separately."
  echo
  echo "Files: asio (compiled into /usr/bin/tavrix-relay)"
  echo "Copyright: 2003-2022 Christopher M. Kohlhoff <chris@kohlhoff.com> and others"
  echo "License: Boost"
  echo
  # The licence text as Debian's asio package states it.
  awk 'BEGIN { RS = "" } /^License: Boost\n/ { print; exit }' /usr/share/doc/libasio-dev/copyright
} >"$doc/copyright"
chmod 0644 "$doc/copyright"

# What the binary links against, as Debian names it.
depends="libc6, libstdc++6, libgcc-s1"
shlibs=$(mktemp -d)
mkdir -p "$shlibs/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" >"$shlibs/debian/control"
if found=$(cd "$shlibs" && dpkg-shlibdeps -O "$stage/usr/bin/tavrix-relay" 2>/dev/null); then
  depends=${found#shlibs:Depends=}
fi
rm -rf "$shlibs"

mkdir -p "$stage/DEBIAN"
cat >"$stage/DEBIAN/control" <<CONTROL
Package: $package
Version: $version
Architecture: $arch
Maintainer: Tavrix developers <tavrix@localhost>
Section: net
Priority: optional
Depends: $depends
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Description: relay server for Tavrix remote help
 Lets a Tavrix viewer reach a host on another network: the host registers under its
 nine-digit ID, the viewer asks for that ID, and the relay carries the session on every
 core. Runs as the systemd service tavrix-relay with a dynamic user; options are read
 from /etc/default/tavrix-relay.
CONTROL
echo /etc/default/tavrix-relay >"$stage/DEBIAN/conffiles"
cat >"$stage/DEBIAN/postinst" <<'SCRIPT'
#!/bin/sh
set -e
# Let systemd see the new or changed unit; enabling it is the administrator's choice.
if [ "$1" = configure ] && [ -d /run/systemd/system ]; then
  systemctl daemon-reload || true
  if systemctl is-active --quiet tavrix-relay.service; then systemctl restart tavrix-relay.service || true; fi
fi
SCRIPT
cat >"$stage/DEBIAN/prerm" <<'SCRIPT'
#!/bin/sh
set -e
if [ "$1" = remove ] && [ -d /run/systemd/system ]; then
  systemctl disable --now tavrix-relay.service >/dev/null 2>&1 || true
fi
SCRIPT
cat >"$stage/DEBIAN/postrm" <<'SCRIPT'
#!/bin/sh
set -e
if [ -d /run/systemd/system ]; then systemctl daemon-reload || true; fi
SCRIPT
chmod 0755 "$stage/DEBIAN/postinst" "$stage/DEBIAN/prerm" "$stage/DEBIAN/postrm"

deb="$out/${package}_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
