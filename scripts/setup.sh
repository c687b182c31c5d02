#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root or with sudo) and builds into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config libexpat1-dev libzip-dev libgtest-dev libgmock-dev
          libbenchmark-dev libxml2-dev libpugixml-dev clang libclang-rt-14-dev locales
          nlohmann-json3-dev librsvg2-bin dpkg-dev file fonts-wqy-microhei jq debhelper lintian man-db python3)
. scripts/apt.sh
mapfile -t missing < <(vorn_missing_packages "${packages[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  # Another program may be updating or installing packages: wait for its locks instead of failing.
  vorn_apt_get update -qq
  vorn_apt_get install -y -qq "${missing[@]}"
fi

build_dir="${1:-build}"
shift || true
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
