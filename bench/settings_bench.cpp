// Setting exchange: GetSettingData and SetSettingData with N name/value pairs. Both must grow
// linearly in N.
#include <benchmark/benchmark.h>

#include <string>

#include <VornProjData.h>

#include "../siblings/tovrel/TovrelControl.h"
#include "proj/EngProject.h"

namespace {

// Appends name then value, so n = 2 gives "setting0", "0", "setting1", "1". No name repeats within
// a run.
void MakePairs(int n, CStringArray& pairs) {
    for (int i = 0; i < n; ++i) {
        pairs.Add(CString(("setting" + std::to_string(i)).c_str()));
        pairs.Add(CString(std::to_string(i).c_str()));
    }
}

void BM_SetSettingData(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CStringArray pairs;
    MakePairs(n, pairs);
    for (auto _ : state) {
        CFVornEngData::SetSettingData(&pairs);
        tovrel::ClearCalls();  // the stand-in logs every hand-over; keep the log from growing
    }
    // Counts pairs, not the 2n strings, so the rate stays level across sizes when growth is
    // linear.
    state.SetItemsProcessed(state.iterations() * n);
    // The project outlives the benchmark; emptying its settings keeps them out of the next size's
    // run.
    GetEngProject()->m_ProjSettings.RemoveAll();
}
BENCHMARK(BM_SetSettingData)
    ->Arg(1000)->Arg(10000)->Arg(100000)->ArgName("N")->Unit(benchmark::kMillisecond);

void BM_GetSettingData(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CStringArray pairs;
    MakePairs(n, pairs);
    // Filled before the loop, so only the reads are timed.
    CFVornEngData::SetSettingData(&pairs);
    tovrel::ClearCalls();
    for (auto _ : state) {
        // A new array for each pass starts empty; its growth and release are part of the measured
        // time.
        CStringArray out;
        CFVornEngData::GetSettingData(out);
        benchmark::DoNotOptimize(out.GetSize());
    }
    state.SetItemsProcessed(state.iterations() * n);
    GetEngProject()->m_ProjSettings.RemoveAll();
}
BENCHMARK(BM_GetSettingData)
    ->Arg(1000)->Arg(10000)->Arg(100000)->ArgName("N")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
