// Code page conversion, which sits under every attribute read and write of a document.
#include <benchmark/benchmark.h>

#include <winapi.h>

#include <string>

namespace {

// A typical attribute value: Chinese text with some ASCII.
const std::string kUtf8 = "\xE5\x9C\xB0\xE4\xB8\x8A\xE4\xB8\x80\xE5\xB1\x82 1F-3.600 \xE5\xB7\xA5\xE7\xA8\x8B";

void BM_Utf8ToCp936(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Utf8ToCp936(kUtf8));
    // Throughput counts the UTF-8 input, 28 bytes a pass: six Chinese characters of three bytes
    // each and ten ASCII ones.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kUtf8.size()));
}
BENCHMARK(BM_Utf8ToCp936);

void BM_Cp936ToUtf16ThroughWin32(benchmark::State& state) {
    const std::string gbk = Utf8ToCp936(kUtf8);
    WCHAR out[64];
    for (auto _ : state) {
        // The length -1 makes the count include the terminating zero, so the text needs 16 + 1 =
        // 17 units of the 64 in out. Both calls are timed, the sizing one and the converting one.
        int n = MultiByteToWideChar(CP_ACP, 0, gbk.c_str(), -1, nullptr, 0);
        benchmark::DoNotOptimize(MultiByteToWideChar(CP_ACP, 0, gbk.c_str(), -1, out, n));
    }
}
BENCHMARK(BM_Cp936ToUtf16ThroughWin32);

void BM_Utf16ToCp936ThroughWin32(benchmark::State& state) {
    const std::u16string wide = Utf8ToUtf16(kUtf8);
    char out[64];
    for (auto _ : state) {
        // With code page 936 active this gives 6 * 2 + 10 + 1 = 23 bytes, terminator included,
        // well within out.
        int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
        benchmark::DoNotOptimize(WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, out, n, nullptr, nullptr));
    }
}
BENCHMARK(BM_Utf16ToCp936ThroughWin32);

}  // namespace

BENCHMARK_MAIN();
