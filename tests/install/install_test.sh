#!/usr/bin/env bash
# The installed library and its Debian packages, used from outside the build tree.
#   install_test.sh consumer BUILD SOURCE SANITIZE   install into a temporary prefix, build the consumer in
#                                                    tests/consumer with find_package and with pkg-config,
#                                                    run both (open the sample, save it elsewhere, and the
#                                                    saved copy opens with result 1 in the installed
#                                                    vornproj check) and the installed vornproj on the sample
#   install_test.sh deb BUILD SOURCE SANITIZE        build the three packages with scripts/package.sh (which
#                                                    fails on any lintian error), install them with dpkg into
#                                                    a scratch root, use them there as a user and a host
#                                                    would, and remove them again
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
# folder INIDIR. Given the installed tree's PREFIX, it also saves a copy of the sample, which the
# installed vornproj opens with result 1.
check_consumer() {
  local program=$1 inidir=$2 prefix=${3:-} out saved
  if [ -n "$prefix" ]; then
    saved=$(mktemp -d "$tmp/saved.XXXXXX")
    out=$("$program" "$sample" "$saved/copy.xml") || fail "$program exited with $?"
    [ "$out" = "ini $inidir"$'\n'"$expected"$'\n'"save 1" ] || fail "$program printed:"$'\n'"$out"
    out=$("$prefix/bin/vornproj" check "$saved/copy.xml" 2>&1) || fail "vornproj check of the saved copy exited with $?:"$'\n'"$out"
    [ "$out" = "$saved/copy.xml: opened (1)" ] || fail "vornproj check of the saved copy:"$'\n'"$out"
    grep -q 'Version="KA12\.9\.0"' "$saved/copy.xml" || fail "the saved copy does not record KA12.9.0"
  else
    out=$("$program" "$sample") || fail "$program exited with $?"
    [ "$out" = "ini $inidir"$'\n'"$expected" ] || fail "$program printed:"$'\n'"$out"
  fi
  grep -q 'NEEDED.*\[libVornProjData\.so\.1\]' <<<"$(readelf -d "$program")" || fail "$program does not need libVornProjData.so.1"
}

# vornproj info on the sample from an installed tree, with the vorninfo.ini of its configuration folder
# INIDIR: found by the library itself, or (ENV given, for a tree whose /etc is not this system's) named
# in VORNPROJ_INI_DIR.
check_vornproj() {
  local bindir=$1 inidir=$2 env=${3:-} out
  [ ! -e "$bindir/vorninfo.ini" ] || fail "vorninfo.ini installed beside the program"
  if [ -n "$env" ]; then
    out=$(VORNPROJ_INI_DIR="$inidir" "$bindir/vornproj" info "$sample") || fail "$bindir/vornproj info exited with $?"
  else
    out=$("$bindir/vornproj" info "$sample") || fail "$bindir/vornproj info exited with $?"
  fi
  grep -q "^Program version   KA12\.9\.0 (vorninfo.ini in $inidir)$" <<<"$out" || fail "program version:"$'\n'"$out"
  grep -q '^Floors: 8, in table order$' <<<"$out" || fail "floors:"$'\n'"$out"
  "$bindir/vornproj" --help >/dev/null || fail "vornproj --help"
}

case "$mode" in
consumer)
  cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
  cmake -S "$source/tests/consumer" -B "$tmp/cmake" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
        -DCMAKE_CXX_FLAGS="$flags" >/dev/null
  cmake --build "$tmp/cmake" >/dev/null
  check_consumer "$tmp/cmake/consumer" "$tmp/prefix/etc/vornprojdata" "$tmp/prefix"

  pc=$(find "$tmp/prefix" -name vornprojdata.pc)
  [ -n "$pc" ] || fail "no vornprojdata.pc installed"
  export PKG_CONFIG_PATH=$(dirname "$pc")
  libdir=$(pkg-config --variable=libdir vornprojdata)
  # shellcheck disable=SC2046
  c++ -std=c++17 $flags "$source/tests/consumer/consumer.cpp" $(pkg-config --cflags --libs vornprojdata) \
      -Wl,-rpath,"$libdir" -o "$tmp/pkgconfig-consumer"
  check_consumer "$tmp/pkgconfig-consumer" "$tmp/prefix/etc/vornprojdata" "$tmp/prefix"

  # The header folder holds what the public header includes, ComPar's header and the message handler's.
  headers=$(cd "$(pkg-config --variable=includedir vornprojdata)" && ls | tr '\n' ' ')
  [ "$headers" = "VornCalSData.h VornProjData.h afx.h vornmessages.h wintypes.h " ] || fail "installed headers: $headers"
  grep -q '^\.TH VORNPROJ 1' "$tmp/prefix/share/man/man1/vornproj.1" || fail "no manual page"
  [ -f "$tmp/prefix/share/bash-completion/completions/vornproj" ] || fail "no bash completion"
  [ -f "$tmp/prefix/etc/vornprojdata/vorninfo.ini" ] || fail "no vorninfo.ini in PREFIX/etc/vornprojdata"
  [ ! -e "$tmp/prefix/bin/vorninfo.ini" ] || fail "vorninfo.ini beside the installed program"

  # Every shared object carries its major version; only the three a host links have an unversioned name.
  # The sibling stand-ins lie in the library folder's private folder, never beside the system's libraries
  # (the shared data, which a host links, with its unversioned name there).
  for lib in VornProjData vornplatform Tovrel Kestun VornCalSData; do
    so=$(find "$tmp/prefix" -name "lib$lib.so.1.*" -type f)
    [ -n "$so" ] || fail "lib$lib.so.1.* not installed"
    grep -q "SONAME.*\[lib$lib\.so\.1\]" <<<"$(readelf -d "$so")" || fail "$so has no SONAME lib$lib.so.1"
  done
  names=$(cd "$libdir" && ls lib*.so* 2>/dev/null | tr '\n' ' ')
  [ "$names" = "libVornProjData.so libVornProjData.so.1 libVornProjData.so.1.0.0 libvornplatform.so libvornplatform.so.1 libvornplatform.so.1.0.0 " ] ||
    fail "in the library folder: $names"
  names=$(cd "$libdir/vornprojdata" && ls | tr '\n' ' ')
  [ "$names" = "libKestun.so.1 libKestun.so.1.0.0 libTovrel.so.1 libTovrel.so.1.0.0 libVornCalSData.so libVornCalSData.so.1 libVornCalSData.so.1.0.0 " ] ||
    fail "in the private folder: $names"

  # The installed tree finds its own libraries and its own vorninfo.ini wherever it is moved.
  mv "$tmp/prefix" "$tmp/moved"
  check_vornproj "$tmp/moved/bin" "$tmp/moved/etc/vornprojdata"
  ;;
deb)
  # The maintainer: as set for package.sh, else on a machine without a git identity the author of the
  # checkout's last commit.
  if [ -z "${DEBEMAIL:-}" ] && [ -z "$(git -C "$source" config user.email 2>/dev/null)" ]; then
    export DEBFULLNAME DEBEMAIL
    DEBFULLNAME=$(git -C "$source" log -1 --format=%an) DEBEMAIL=$(git -C "$source" log -1 --format=%ae)
  fi
  bash "$source/scripts/package.sh" "$tmp/debs" >"$tmp/package.log" 2>&1 || { cat "$tmp/package.log"; fail "package.sh"; }
  version=$(sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' "$source/debian/changelog")
  arch=$(dpkg --print-architecture)
  triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  lib="$tmp/debs/libvornprojdata1_${version}_$arch.deb"
  dev="$tmp/debs/libvornprojdata-dev_${version}_$arch.deb"
  prog="$tmp/debs/vornproj_${version}_$arch.deb"
  for deb in "$lib" "$dev" "$prog"; do [ -f "$deb" ] || fail "not built: $deb"; done

  # What the control files promise.
  depends=$(dpkg-deb -f "$lib" Depends)
  for dep in libc6 libstdc++6 libexpat1 libzip4; do
    grep -q "\b$dep\b" <<<"$depends" || fail "libvornprojdata1's Depends lacks $dep: $depends"
  done
  grep -q "libvornprojdata1 (= $version)" <<<"$(dpkg-deb -f "$dev" Depends)" || fail "the -dev package's Depends"
  grep -q "libvornprojdata1 (= $version)" <<<"$(dpkg-deb -f "$prog" Depends)" || fail "vornproj's Depends"
  grep -q "fonts-wqy-microhei" <<<"$(dpkg-deb -f "$prog" Recommends)" || fail "vornproj recommends no CJK font"
  grep -q '^[^<]*[^ ] <[^@>]*@[^>]*>$' <<<"$(dpkg-deb -f "$lib" Maintainer)" || fail "maintainer: $(dpkg-deb -f "$lib" Maintainer)"
  grep -qx /etc/vornprojdata/vorninfo.ini <<<"$(dpkg-deb -I "$prog" conffiles)" || fail "vorninfo.ini is not a conffile"
  grep -q "^libVornProjData 1 libvornprojdata1 " <<<"$(dpkg-deb -I "$lib" shlibs)" || fail "no shlibs entry"
  ! grep -Eq 'Tovrel|Kestun|VornCalSData' <<<"$(dpkg-deb -I "$lib" shlibs)" || fail "shlibs entries for the stand-ins"
  grep -qx "activate-noawait ldconfig" <<<"$(dpkg-deb -I "$lib" triggers)" || fail "no ldconfig trigger"
  # The sibling stand-ins only in the private folder, never under their names in the system's.
  if dpkg-deb -c "$lib" | grep -E "\./usr/lib/$triplet/lib(Tovrel|Kestun|VornCalSData)"; then
    fail "a stand-in in the system's library folder"
  fi

  # Installed with dpkg into a scratch root (this machine's libraries satisfy the dependencies outside it).
  root="$tmp/root"
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
  rdpkg() { dpkg --root="$root" --log=/dev/null --force-depends --force-script-chrootless "$@"; }
  rdpkg -i "$lib" "$dev" "$prog" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -i"; }
  # Everything on disk belongs to a package, and everything a package lists is on disk.
  on_disk() { (cd "$root" && find . -path ./var/lib/dpkg -prune -o -path ./var -o -path ./var/lib -o -print |
                sed 's|^\.||' | grep -v '^$' | sort); }
  listed=$(for p in libvornprojdata1 libvornprojdata-dev vornproj; do rdpkg -L "$p"; done | grep -vx '/\.' | sort -u)
  [ "$(on_disk)" = "$listed" ] || fail "installed files differ from dpkg -L:"$'\n'"$(diff <(on_disk) - <<<"$listed")"

  # The program from /usr/bin, with its conffile, manual and completion.
  check_vornproj "$root/usr/bin" "$root/etc/vornprojdata" env
  "$root/usr/bin/vornproj" --version >/dev/null || fail "vornproj --version"
  manual=$(MANWIDTH=100 man --warnings -l "$root/usr/share/man/man1/vornproj.1.gz" 2>"$tmp/man.err") || fail "man -l"
  [ ! -s "$tmp/man.err" ] || fail "the manual's warnings:"$'\n'"$(cat "$tmp/man.err")"
  for heading in NAME SYNOPSIS COMMANDS "EXIT STATUS" FILES ENVIRONMENT EXAMPLES "SEE ALSO"; do
    grep -q "^$heading$" <<<"$manual" || fail "the manual has no $heading"
  done
  # One subsection per command the program lists in its help.
  commands=$("$root/usr/bin/vornproj" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z-]*\) .*/\1/p')
  [ -n "$commands" ] || fail "no commands in vornproj --help"
  for c in $commands; do
    grep -q "^   $c\b" <<<"$manual" || fail "the manual has no subsection for $c"
  done
  grep -q "/etc/vornprojdata/vorninfo.ini" <<<"$manual" || fail "the manual's FILES lack vorninfo.ini"
  mkdir "$tmp/files" && touch "$tmp/files/a.xml" "$tmp/files/b.csv" "$tmp/files/c.json"
  completions=$(cd "$tmp/files" && bash -c '
    . "$1"
    complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); _vornproj; echo "${COMPREPLY[*]}"; }
    complete_words vornproj set-f
    complete_words vornproj set-floors a.xml ""
    complete_words vornproj import ""
    complete_words vornproj diff --ig' _ "$root/usr/share/bash-completion/completions/vornproj")
  [ "$completions" = $'set-floors\nb.csv\nc.json\n--ignore-history' ] || fail "completion:"$'\n'"$completions"

  # A host built against the development package alone, with CMake and with pkg-config.
  cmake -S "$source/tests/consumer" -B "$tmp/cmake" -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF \
        -DCMAKE_CXX_FLAGS="$flags" >"$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log"; fail "consumer: cmake"; }
  cmake --build "$tmp/cmake" >"$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log"; fail "consumer: build"; }
  check_consumer "$tmp/cmake/consumer" /etc/vornprojdata
  export PKG_CONFIG_PATH="$root/usr/lib/$triplet/pkgconfig"
  # shellcheck disable=SC2046
  c++ -std=c++17 $flags "$source/tests/consumer/consumer.cpp" $(pkg-config --cflags --libs vornprojdata) \
      -Wl,-rpath,"$root/usr/lib/$triplet" -o "$tmp/pkgconfig-consumer"
  check_consumer "$tmp/pkgconfig-consumer" /etc/vornprojdata

  # Removal keeps the changed conffile, as for any package; purging leaves nothing behind.
  echo "; changed by the administrator" >>"$root/etc/vornprojdata/vorninfo.ini"
  rdpkg -r vornproj libvornprojdata-dev libvornprojdata1 >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -r"; }
  [ "$(on_disk)" = $'/etc\n/etc/vornprojdata\n/etc/vornprojdata/vorninfo.ini' ] || fail "after removal:"$'\n'"$(on_disk)"
  rdpkg -P vornproj libvornprojdata-dev libvornprojdata1 >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -P"; }
  [ -z "$(on_disk)" ] || fail "left behind after purging:"$'\n'"$(on_disk)"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "ok: $mode"
