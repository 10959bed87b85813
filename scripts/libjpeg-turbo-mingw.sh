#!/usr/bin/env bash
# Builds the JPEG library of the Windows build: libjpeg-turbo from Debian's own source package of
# the version the native build links (libturbojpeg0-dev), cross-compiled with mingw-w64 and nasm
# as a static library. apt fetches the source and checks it against the archive's signed index,
# as it does for every package. Runs once: later calls see the stamp and return at once.
#
#   scripts/libjpeg-turbo-mingw.sh [PREFIX]   (default build/deps/libjpeg-turbo-mingw)
#
# PREFIX then holds include/turbojpeg.h, lib/libturbojpeg.a and the library's licence texts.
# Needs root (or sudo) only the first time, to install nasm and dpkg-dev and, when the machine
# has no source entries, to add a deb-src entry for Debian's main archive.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-$PWD/build/deps/libjpeg-turbo-mingw}
version=$(dpkg-query -W -f='${Version}' libturbojpeg0-dev)
wanted="libjpeg-turbo $version x86_64-w64-mingw32 static"
if [ -f "$prefix/lib/libturbojpeg.a" ] && [ "$(cat "$prefix/built-from" 2>/dev/null)" = "$wanted" ]; then
  exit 0
fi
echo "libjpeg-turbo-mingw: building $wanted into $prefix"

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

missing=()
for p in nasm dpkg-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

. scripts/debian-source.sh
work="$PWD/build/deps/libjpeg-turbo-src"
src=$(debian_source libjpeg-turbo "$version" "$work")

cmake -S "$src" -B "$work/build" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF \
  -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm >"$work/configure.log"
cmake --build "$work/build" --target turbojpeg-static -j "$(nproc)" >"$work/build.log"

rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/lib" "$prefix/share/licences"
cp "$src/turbojpeg.h" "$prefix/include/"
cp "$work/build/libturbojpeg.a" "$prefix/lib/"
cp "$src/LICENSE.md" "$src/README.ijg" "$src/debian/copyright" "$prefix/share/licences/"
echo "$wanted" >"$prefix/built-from"
rm -rf "$work"
echo "libjpeg-turbo-mingw: done"
