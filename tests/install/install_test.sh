#!/usr/bin/env bash
# The installed library and its Debian package, used from outside the build tree.
#   install_test.sh consumer BUILD SOURCE SANITIZE   install into a temporary prefix, build the consumer in
#                                                    tests/consumer with find_package and with pkg-config,
#                                                    run both (open the sample, save it elsewhere, and the
#                                                    saved copy opens with result 1 in the installed
#                                                    vornproj check) and the installed vornproj on the sample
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

# What the consumer prints for the sample, after the folder of vorninfo.ini.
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

# A program built on the installed library, with no vorninfo.ini beside it, finds the installation's
# (prefix PREFIX): it opens the sample and saves a copy that the installed vornproj opens with result 1.
check_consumer() {
  local program=$1 prefix=$2 out saved
  saved=$(mktemp -d "$tmp/saved.XXXXXX")
  out=$("$program" "$sample" "$saved/copy.xml") || fail "$program exited with $?"
  [ "$out" = "ini $prefix/etc/vornprojdata"$'\n'"$expected"$'\n'"save 1" ] || fail "$program printed:"$'\n'"$out"
  readelf -d "$program" | grep -q 'NEEDED.*\[libVornProjData\.so\.1\]' || fail "$program does not need libVornProjData.so.1"
  out=$("$prefix/bin/vornproj" check "$saved/copy.xml" 2>&1) || fail "vornproj check of the saved copy exited with $?:"$'\n'"$out"
  [ "$out" = "$saved/copy.xml: opened (1)" ] || fail "vornproj check of the saved copy:"$'\n'"$out"
  grep -q 'Version="KA12\.9\.0"' "$saved/copy.xml" || fail "the saved copy does not record KA12.9.0"
}

# vornproj info on the sample from an installed tree (prefix PREFIX): opens with the vorninfo.ini
# installed in the configuration folder.
check_vornproj() {
  local prefix=$1 bindir=$1/bin out
  [ ! -e "$bindir/vorninfo.ini" ] || fail "vorninfo.ini installed beside the program"
  out=$("$bindir/vornproj" info "$sample") || fail "$bindir/vornproj info exited with $?"
  grep -q "^Program version   KA12\.9\.0 (vorninfo.ini in $prefix/etc/vornprojdata)$" <<<"$out" || fail "program version:"$'\n'"$out"
  grep -q '^Floors: 8, in table order$' <<<"$out" || fail "floors:"$'\n'"$out"
  "$bindir/vornproj" --help >/dev/null || fail "vornproj --help"
}

case "$mode" in
consumer)
  cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
  [ -f "$tmp/prefix/etc/vornprojdata/vorninfo.ini" ] || fail "no vorninfo.ini in the configuration folder"
  cmake -S "$source/tests/consumer" -B "$tmp/cmake" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
        -DCMAKE_CXX_FLAGS="$flags" >/dev/null
  cmake --build "$tmp/cmake" >/dev/null
  check_consumer "$tmp/cmake/consumer" "$tmp/prefix"

  pc=$(find "$tmp/prefix" -name vornprojdata.pc)
  [ -n "$pc" ] || fail "no vornprojdata.pc installed"
  export PKG_CONFIG_PATH=$(dirname "$pc")
  libdir=$(pkg-config --variable=libdir vornprojdata)
  # shellcheck disable=SC2046
  c++ -std=c++17 $flags "$source/tests/consumer/consumer.cpp" $(pkg-config --cflags --libs vornprojdata) \
      -Wl,-rpath,"$libdir" -o "$tmp/pkgconfig-consumer"
  check_consumer "$tmp/pkgconfig-consumer" "$tmp/prefix"

  # The header folder holds what the public header includes, ComPar's header and the message handler's.
  headers=$(cd "$(pkg-config --variable=includedir vornprojdata)" && ls | tr '\n' ' ')
  [ "$headers" = "VornCalSData.h VornProjData.h afx.h vornmessages.h wintypes.h " ] || fail "installed headers: $headers"
  grep -q '^\.TH VORNPROJ "1"' "$tmp/prefix/share/man/man1/vornproj.1" || fail "no manual page"

  # Every shared object carries its major version; only the three a host links have an unversioned name.
  for lib in VornProjData vornplatform Tovrel Kestun VornCalSData; do
    so=$(find "$tmp/prefix" -name "lib$lib.so.1.*" -type f)
    [ -n "$so" ] || fail "lib$lib.so.1.* not installed"
    readelf -d "$so" | grep -q "SONAME.*\[lib$lib\.so\.1\]" || fail "$so has no SONAME lib$lib.so.1"
  done
  names=$(cd "$libdir" && ls lib*.so 2>/dev/null | tr '\n' ' ')
  [ "$names" = "libVornCalSData.so libVornProjData.so libvornplatform.so " ] || fail "unversioned names: $names"

  # The installed tree finds its own libraries and its own vorninfo.ini wherever it is moved.
  mv "$tmp/prefix" "$tmp/moved"
  check_vornproj "$tmp/moved"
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
              usr/bin/vornproj usr/etc/vornprojdata/vorninfo.ini usr/share/man/man1/vornproj.1; do
    grep -q " \./$path\b" <<<"$contents" || fail "the package lacks $path"
  done
  dpkg-deb -x "$deb" "$tmp/root"
  check_vornproj "$tmp/root/usr"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "ok: $mode"
