#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each for a bounded time (FUZZ_SECONDS, default 60) on a seed corpus: the documents of tests/fixtures
# and examples (open), their archives (unzip), and for vornproj's outside inputs the JSON that export
# writes of each of those documents that opens (import, fuzz/seeds/import) and their floors as CSV
# (set-floors, fuzz/seeds/floors).
# Any finding (a crash, a sanitizer report, a leak, an input that runs longer than 60 s) fails the run;
# the input is kept in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_BUILD_TESTS=OFF \
  -DVORN_BUILD_BENCH=OFF -DVORN_FUZZ=ON -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_open fuzz_unzip fuzz_import fuzz_floors

mkdir -p build-fuzz/findings build-fuzz/corpus-open build-fuzz/corpus-unzip build-fuzz/corpus-import \
  build-fuzz/corpus-floors
cp -f tests/fixtures/*.xml build-fuzz/corpus-open/ 2>/dev/null || true
cp -f examples/*.xml build-fuzz/corpus-open/ 2>/dev/null || true
cp -f examples/*.alqy tests/fixtures/*.alqy build-fuzz/corpus-unzip/ 2>/dev/null || true
cp -f fuzz/seeds/import/* build-fuzz/corpus-import/
cp -f fuzz/seeds/floors/* build-fuzz/corpus-floors/

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1
for target in open unzip import floors; do
  echo "fuzzing $target for ${seconds}s"
  # -close_fd_mask=3 keeps what the targets print (vornproj's messages) out of the log; libFuzzer and the
  # sanitizers report on a descriptor of their own.
  build-fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -max_len=262144 -rss_limit_mb=4096 -timeout=60 -close_fd_mask=3 \
    -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 build-fuzz/corpus-$target 2>build-fuzz/fuzz_$target.log \
    || { tail -n 60 build-fuzz/fuzz_$target.log; echo "fuzz_$target found a problem" >&2; exit 1; }
  grep -E '^stat::number_of_executed_units' build-fuzz/fuzz_$target.log || true
done
