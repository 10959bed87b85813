#!/usr/bin/env bash
# Builds the lossless compressor of the Windows build: zlib from Debian's own source package of
# the version the native build links (zlib1g-dev), cross-compiled with mingw-w64 as a static
# library. Runs once: later calls see the stamp and return at once.
#
#   scripts/zlib-mingw.sh [PREFIX]   (default build/deps/zlib-mingw)
#
# PREFIX then holds include/zlib.h and zconf.h, lib/libz.a and the library's licence texts.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-$PWD/build/deps/zlib-mingw}
version=$(dpkg-query -W -f='${Version}' zlib1g-dev)
wanted="zlib $version x86_64-w64-mingw32 static"
if [ -f "$prefix/lib/libz.a" ] && [ "$(cat "$prefix/built-from" 2>/dev/null)" = "$wanted" ]; then
  exit 0
fi
echo "zlib-mingw: building $wanted into $prefix"

source scripts/debian-source.sh
work="$PWD/build/deps/zlib-src"
src=$(debian_source zlib "$version" "$work")

cmake -S "$src" -B "$work/build" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" >"$work/configure.log"
cmake --build "$work/build" --target zlibstatic -j "$(nproc)" >"$work/build.log"

rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/lib" "$prefix/share/licences"
cp "$src/zlib.h" "$work/build/zconf.h" "$prefix/include/"
cp "$work/build/libzlibstatic.a" "$prefix/lib/libz.a"
cp "$src/LICENSE" "$src/debian/copyright" "$prefix/share/licences/"
echo "$wanted" >"$prefix/built-from"
rm -rf "$work"
echo "zlib-mingw: done"
