#!/usr/bin/env bash
# Builds the cryptography library of the Windows build: libsodium from Debian's own source package
# of the version the native build links (libsodium-dev), cross-compiled with mingw-w64 as a static
# library. Runs once: later calls see the stamp and return at once.
#
#   scripts/libsodium-mingw.sh [PREFIX]   (default build/deps/libsodium-mingw)
#
# PREFIX then holds include/sodium.h with include/sodium/, lib/libsodium.a and the library's
# licence texts. Needs root (or sudo) only the first time, to install dpkg-dev and the autotools
# and, when the machine has no source entries, to add a deb-src entry for Debian's main archive.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-$PWD/build/deps/libsodium-mingw}
version=$(dpkg-query -W -f='${Version}' libsodium-dev)
wanted="libsodium $version x86_64-w64-mingw32 static"
if [ -f "$prefix/lib/libsodium.a" ] && [ "$(cat "$prefix/built-from" 2>/dev/null)" = "$wanted" ]; then
  exit 0
fi
echo "libsodium-mingw: building $wanted into $prefix"

. scripts/debian-source.sh
missing=()
for p in dpkg-dev autoconf automake libtool; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  debian_source_sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive debian_source_sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

work="$PWD/build/deps/libsodium-src"
src=$(debian_source libsodium "$version" "$work")

# Debian's source is the git tree without a generated configure script; its packaging runs
# autoreconf too. No stack protector: it would make every program that links the static library
# also need mingw's libssp.
stage="$work/stage"
(cd "$src" &&
  autoreconf -fi >"$work/autoreconf.log" 2>&1 &&
  ./configure --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix \
    --prefix="$stage" --disable-shared --enable-static --disable-ssp --with-pic=no \
    CFLAGS="-O2" >"$work/configure.log" &&
  make -j "$(nproc)" >"$work/build.log" 2>&1 &&
  make install >"$work/install.log" 2>&1)

rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/lib" "$prefix/share/licences"
cp -r "$stage/include/sodium.h" "$stage/include/sodium" "$prefix/include/"
cp "$stage/lib/libsodium.a" "$prefix/lib/"
cp "$src/LICENSE" "$src/debian/copyright" "$prefix/share/licences/"
echo "$wanted" >"$prefix/built-from"
rm -rf "$work"
echo "libsodium-mingw: done"
