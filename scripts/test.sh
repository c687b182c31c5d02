#!/usr/bin/env bash
# Installs what is missing, builds from clean and runs every test: the plain build, then the same suites
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

rm -rf build build-asan
scripts/setup.sh build -DVORN_WERROR=ON
(cd build && ctest --output-on-failure -j"$(nproc)")

scripts/setup.sh build-asan -DVORN_SANITIZE=ON -DVORN_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$(nproc)")
