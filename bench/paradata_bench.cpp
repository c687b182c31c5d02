// Component default data exchange: SetParaData with N triplets against a table of N records, and
// GetParaData of such a table. Both must grow linearly in N.
#include <benchmark/benchmark.h>

#include <string>

#include <VornProjData.h>

#include "proj/EngProject.h"

namespace {

// Fills the project's table with n records, groupSize to a group, named "G<g>" and "R<r>"; when
// triplets is given, it receives one triplet per record, last record first.
void BuildTable(int n, int groupSize, CStringArray* triplets) {
    CParaTable& table = GetEngProject()->m_ParaTable;
    table.RemoveAll();
    CParaGroup* group = nullptr;
    for (int i = 0; i < n; ++i) {
        if (i % groupSize == 0) {
            group = new CParaGroup;
            group->m_strName = CString(("G" + std::to_string(i / groupSize)).c_str());
            table.m_arrGroups.Add(group);
        }
        group->AddRecord(("R" + std::to_string(i % groupSize)).c_str(), "v", i);
    }
    if (triplets == nullptr) return;
    for (int i = n - 1; i >= 0; --i) {
        triplets->Add(CString(("G" + std::to_string(i / groupSize)).c_str()));
        triplets->Add(CString(("R" + std::to_string(i % groupSize)).c_str()));
        triplets->Add(CString(std::to_string(i + 0.5).c_str()));
    }
}

// range(0): records and triplets. GroupSize records to a group; 0 puts them all in one group.
template <int GroupSize>
void BM_SetParaData(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CStringArray triplets;
    BuildTable(n, GroupSize == 0 ? n : GroupSize, &triplets);
    for (auto _ : state) CFVornEngData::SetParaData(&triplets);
    state.SetItemsProcessed(state.iterations() * n);
    GetEngProject()->m_ParaTable.RemoveAll();
}
BENCHMARK_TEMPLATE(BM_SetParaData, 10)
    ->Arg(1000)->Arg(10000)->Arg(100000)->ArgName("N")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SetParaData, 0)
    ->Arg(1000)->Arg(10000)->Arg(100000)->ArgName("N")->Unit(benchmark::kMillisecond);

void BM_GetParaData(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    BuildTable(n, 10, nullptr);
    for (auto _ : state) {
        CStringArray out;
        CFVornEngData::GetParaData(out);
        benchmark::DoNotOptimize(out.GetSize());
    }
    state.SetItemsProcessed(state.iterations() * n);
    GetEngProject()->m_ParaTable.RemoveAll();
}
BENCHMARK(BM_GetParaData)
    ->Arg(1000)->Arg(10000)->Arg(100000)->ArgName("N")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
