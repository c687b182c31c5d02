#!/usr/bin/env bash
# The installed library and its Debian package, used from outside the build tree.
#   install_test.sh consumer BUILD SOURCE SANITIZE   install into a temporary prefix, build the consumer in
#                                                    tests/consumer with find_package and with pkg-config,
#                                                    run both and the installed vornproj on the sample
#   install_test.sh deb BUILD SOURCE SANITIZE        make the package with cpack, check its dependencies,
#                                                    unpack it and run vornproj info on the sample from there
# SANITIZE ON: the build under test is instrumented, so the consumer is built with the same runtime.
set -euo pipefail
mode=$1 build=$2 source=$3 sanitize=${4:-OFF}
sample="$source/examples/office-building.xml"
flags=""
[ "$sanitize" = ON ] && flags="-fsanitize=address,undefined"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Nothing from the environment may point the programs at the build tree.
unset LD_LIBRARY_PATH VORNPROJ_INI_DIR PKG_CONFIG_PATH

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# What the consumer prints for the sample.
expected="open 1
floors 8
floor 0
floor -2
floor -1
floor 1
floor 2
floor 3
floor 4
floor 5
outdoor -450
natural -750"

check_consumer() {
  local program=$1 out
  out=$("$program" "$sample") || fail "$program exited with $?"
  [ "$out" = "$expected" ] || fail "$program printed:"$'\n'"$out"
  readelf -d "$program" | grep -q 'NEEDED.*\[libVornProjData\.so\.1\]' || fail "$program does not need libVornProjData.so.1"
}

# vornproj info on the sample from an installed tree: opens with the vorninfo.ini installed beside it.
check_vornproj() {
  local bindir=$1 out
  out=$("$bindir/vornproj" info "$sample") || fail "$bindir/vornproj info exited with $?"
  grep -q "^Program version   KA12\.9\.0 (vorninfo.ini in $bindir)$" <<<"$out" || fail "program version:"$'\n'"$out"
  grep -q '^Floors: 8, in table order$' <<<"$out" || fail "floors:"$'\n'"$out"
  "$bindir/vornproj" --help >/dev/null || fail "vornproj --help"
}

case "$mode" in
consumer)
  cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
  cmake -S "$source/tests/consumer" -B "$tmp/cmake" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
        -DCMAKE_CXX_FLAGS="$flags" >/dev/null
  cmake --build "$tmp/cmake" >/dev/null
  check_consumer "$tmp/cmake/consumer"

  pc=$(find "$tmp/prefix" -name vornprojdata.pc)
  [ -n "$pc" ] || fail "no vornprojdata.pc installed"
  export PKG_CONFIG_PATH=$(dirname "$pc")
  libdir=$(pkg-config --variable=libdir vornprojdata)
  # shellcheck disable=SC2046
  c++ -std=c++17 $flags "$source/tests/consumer/consumer.cpp" $(pkg-config --cflags --libs vornprojdata) \
      -Wl,-rpath,"$libdir" -o "$tmp/pkgconfig-consumer"
  check_consumer "$tmp/pkgconfig-consumer"

  # The header folder holds only what the public header includes.
  headers=$(cd "$(pkg-config --variable=includedir vornprojdata)" && ls | tr '\n' ' ')
  [ "$headers" = "VornProjData.h afx.h wintypes.h " ] || fail "installed headers: $headers"
  grep -q '^\.TH VORNPROJ "1"' "$tmp/prefix/share/man/man1/vornproj.1" || fail "no manual page"

  # Every shared object carries its major version; only the two a host links have an unversioned name.
  for lib in VornProjData vornplatform Tovrel Kestun VornCalSData; do
    so=$(find "$tmp/prefix" -name "lib$lib.so.1.*" -type f)
    [ -n "$so" ] || fail "lib$lib.so.1.* not installed"
    readelf -d "$so" | grep -q "SONAME.*\[lib$lib\.so\.1\]" || fail "$so has no SONAME lib$lib.so.1"
  done
  names=$(cd "$libdir" && ls lib*.so 2>/dev/null | tr '\n' ' ')
  [ "$names" = "libVornProjData.so libvornplatform.so " ] || fail "unversioned names: $names"

  # The installed tree finds its own libraries wherever it is moved.
  mv "$tmp/prefix" "$tmp/moved"
  check_vornproj "$tmp/moved/bin"
  ;;
deb)
  cpack -G DEB -B "$tmp/pkg" --config "$build/CPackConfig.cmake" >/dev/null
  deb=$(ls "$tmp"/pkg/*.deb)
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libc6 libstdc++6 libexpat1 libzip4; do
    grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
  done
  contents=$(dpkg-deb -c "$deb")
  for path in usr/lib/libVornProjData.so.1 usr/include/vornprojdata/VornProjData.h usr/include/vornprojdata/afx.h \
              usr/lib/cmake/VornProjData/VornProjDataConfig.cmake usr/lib/pkgconfig/vornprojdata.pc \
              usr/bin/vornproj usr/bin/vorninfo.ini usr/share/man/man1/vornproj.1; do
    grep -q " \./$path\b" <<<"$contents" || fail "the package lacks $path"
  done
  dpkg-deb -x "$deb" "$tmp/root"
  check_vornproj "$tmp/root/usr/bin"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "ok: $mode"
