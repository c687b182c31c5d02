#!/usr/bin/env bash
# Cross-builds the library, its sibling stand-ins and the suites as 32-bit Windows programs (mingw-w64)
# and runs them under Wine, in a code page 936 locale. Installs what is missing on Debian 12 (as root or
# with sudo). Everything it builds or fetches stays in build-windows/ (BUILD_DIR), which caches the
# cross-built GoogleTest and libzip between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${BUILD_DIR:-build-windows}"
mkdir -p "$build"
build=$(cd "$build" && pwd)
deps="$build/deps"
prefix="$deps/prefix"
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# Waits for the package manager's and the package lists' locks while another update or install runs.
. "$root/scripts/apt.sh"
apt_get() { vorn_apt_get "$@"; }

# ---- packages -----------------------------------------------------------------------------------------
packages=(cmake make dpkg-dev locales g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32 mingw-w64-tools
          libz-mingw-w64-dev googletest wine wine32:i386 wine64)
updated=no
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  apt_get update -qq
  updated=yes
fi
mapfile -t missing < <(vorn_missing_packages "${packages[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  [ "$updated" = yes ] || apt_get update -qq
  updated=yes
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ---- GoogleTest, cross-built from Debian's sources --------------------------------------------------
toolchain="$root/cmake/i686-w64-mingw32.cmake"
if [ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$deps/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$deps/googletest" -j"$jobs" >/dev/null
  cmake --install "$deps/googletest" >/dev/null
fi

# ---- libzip, cross-built from Debian's source package over zlib's mingw package ---------------------
if [ ! -f "$prefix/lib/libzip.dll.a" ]; then
  if ! apt-get source --print-uris libzip >/dev/null 2>&1; then
    # A deb-src entry for the archive the machine already uses.
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed -n 's/^Types:.*\bdeb\b.*/Types: deb-src/;p' /etc/apt/sources.list.d/debian.sources |
        $sudo tee /etc/apt/sources.list.d/vorn-deb-src.sources >/dev/null
    else
      grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
        $sudo tee /etc/apt/sources.list.d/vorn-deb-src.list >/dev/null
    fi
    apt_get update -qq
  fi
  rm -rf "$deps/libzip-src" && mkdir -p "$deps/libzip-src"
  (cd "$deps/libzip-src" && apt-get source -qq libzip >/dev/null 2>&1)
  src=$(find "$deps/libzip-src" -maxdepth 1 -mindepth 1 -type d -name 'libzip-*' | head -1)
  cmake -S "$src" -B "$deps/libzip" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
        -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
        -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
        -DENABLE_WINDOWS_CRYPTO=ON >/dev/null
  cmake --build "$deps/libzip" -j"$jobs" >"$deps/libzip-build.log" 2>&1 || { tail -30 "$deps/libzip-build.log"; exit 1; }
  cmake --install "$deps/libzip" >/dev/null
fi

# ---- the build ----------------------------------------------------------------------------------------
cmake -S . -B "$build/main" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVORN_WINDOWS_PREFIX="$prefix" \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_WERROR=ON "$@" >/dev/null
cmake --build "$build/main" -j"$jobs"

# ---- the suites under Wine, in a code page 936 locale ------------------------------------------------
# Wine takes the ANSI code page from the Unix locale; glibc makes zh_CN.UTF-8 here when the system lacks it.
if locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  export LC_ALL=zh_CN.UTF-8
else
  mkdir -p "$build/locale"
  [ -d "$build/locale/zh_CN.UTF-8" ] || localedef -i zh_CN -f UTF-8 "$build/locale/zh_CN.UTF-8" 2>/dev/null || true
  export LOCPATH="$build/locale"
  export LC_ALL=zh_CN.UTF-8 2>/dev/null
fi
export WINEPREFIX="$build/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
# One Wine server for the whole run, started outside ctest's output pipe (a server started inside it
# keeps the pipe open and ctest waits for ever), and stopped afterwards whatever the outcome.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd /c exit >/dev/null 2>&1
(cd "$build/main" && ctest --output-on-failure -j"$jobs")
