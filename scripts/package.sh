#!/usr/bin/env bash
# Builds the Debian packages libvornprojdata1, libvornprojdata-dev and vornproj into OUTDIR, the Debian
# way (debian/ with debhelper, dpkg-buildpackage), and checks them with lintian: any error fails.
#   bash scripts/package.sh OUTDIR
# Installs what it needs on Debian 12 (as root or with sudo). The sources are copied to a scratch folder
# first, so the checkout stays as it is. The maintainer written into the packages:
#   DEBFULLNAME and DEBEMAIL ("Name" and "name@example.org", as dch reads them; DEBEMAIL may also be
#   "Name <name@example.org>"), else git's user.name and user.email of this checkout.
# PACKAGE_JOBS: parallel build jobs (4).
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: bash scripts/package.sh OUTDIR" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
root=$(pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)

packages=(build-essential debhelper lintian dpkg-dev cmake pkg-config libexpat1-dev libzip-dev nlohmann-json3-dev)
. scripts/apt.sh
mapfile -t missing < <(vorn_missing_packages "${packages[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  vorn_apt_get update -qq
  vorn_apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The maintainer.
name=${DEBFULLNAME:-} email=${DEBEMAIL:-}
if [[ $email =~ ^(.*[^ ])\ *\<(.*)\>$ ]]; then
  name=${name:-${BASH_REMATCH[1]}} email=${BASH_REMATCH[2]}
fi
if [ -z "$name" ] || [ -z "$email" ]; then
  name=${name:-$(git config user.name 2>/dev/null || true)}
  email=${email:-$(git config user.email 2>/dev/null || true)}
fi
if [ -z "$name" ] || [ -z "$email" ]; then
  echo "package.sh: no maintainer: set DEBFULLNAME and DEBEMAIL (or git's user.name and user.email)" >&2
  exit 2
fi
maintainer="$name <$email>"
case $maintainer in
  *@* ) ;;
  * ) echo "package.sh: the maintainer's address '$email' is no e-mail address" >&2; exit 2 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' debian/changelog)
src="$work/vornprojdata-$version"
mkdir -p "$src"
# The sources as the checkout has them (committed or not, never ignored build folders).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
    [ -e "$f" ] && printf '%s\0' "$f"
  done | tar --null -T - -cf - | tar -xf - -C "$src"
else
  tar --exclude='./build*' --exclude='./debian/tmp' -cf - . | tar -xf - -C "$src"
fi
# The maintainer is a setting: written into the copy's control file and changelog.
escaped=$(printf '%s' "$maintainer" | sed 's/[\/&|]/\\&/g')
sed -i "s|@MAINTAINER@|$escaped|" "$src/debian/control" "$src/debian/changelog"

jobs=${PACKAGE_JOBS:-4}
echo "package.sh: building the packages of vornprojdata $version (maintainer $maintainer)"
(cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
   dpkg-buildpackage -b -us -uc >"$work/build.log" 2>&1) || { tail -40 "$work/build.log" >&2; exit 1; }

debs=()
for p in libvornprojdata1 libvornprojdata-dev vornproj; do
  deb=$(ls "$work"/${p}_"$version"_*.deb)
  cp "$deb" "$out/"
  debs+=("$out/$(basename "$deb")")
done

# lintian: errors fail the build; the warnings left are listed with their reasons in docs/packaging.md.
lintian_out=$(lintian --allow-root --fail-on error --tag-display-limit 0 "${debs[@]}" 2>&1) || {
  echo "$lintian_out" >&2
  echo "package.sh: lintian found errors" >&2
  exit 1
}
[ -z "$lintian_out" ] || echo "$lintian_out"
printf 'package.sh: %s\n' "${debs[@]}"
