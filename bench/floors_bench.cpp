// The floors: replacing all floors through the exports (which sorts them, quadratically, and hands them
// to the calculation-item component) followed by reading them back, and the floor section's write and
// read of 2,000 floors.
#include <VornProjData.h>
#include <msxml.h>
#include <platform_test.h>

#include <TovrelControl.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "floors/FloorItem.h"
#include "floors/FloorTable.h"
#include "xmldoc/XmlDoc.h"
#include "xmldoc/XmlTexts.h"

namespace {

// n floors in the host's array form, named -3 .. n-4 in a fixed shuffled order, as a host would pass a
// building whose floors were entered out of order.
void MakeFloors(int n, CStringArray& out) {
    std::vector<int> numbers(n);
    for (int i = 0; i < n; ++i) numbers[i] = i - 3;
    // The constant seed gives every run the same order, so the sorting work stays comparable
    // between runs.
    std::mt19937 random(12345);
    std::shuffle(numbers.begin(), numbers.end(), random);
    out.RemoveAll();
    char text[64];
    for (int i = 0; i < n; ++i) {
        // Each pass appends eleven strings that make up one floor, so their order and number must
        // stay as the readers of the array expect; 2,000 floors give 22,000 strings.
        std::snprintf(text, sizeof text, "F%05d", i);
        out.Add(text);
        std::snprintf(text, sizeof text, "%d", numbers[i]);
        out.Add(text);
        out.Add("3.3");
        out.Add("");
        out.Add("1");
        // The floor number times the 3.3 given above: number -3 gives "-9.9" and number 10 gives
        // "33".
        std::snprintf(text, sizeof text, "%g", numbers[i] * 3.3);
        out.Add(text);
        out.Add("C30");
        out.Add("M7.5");
        std::snprintf(text, sizeof text, "P_%d.dwg", numbers[i]);
        out.Add(text);
        out.Add("");
        out.Add("0");
    }
}

void BM_SetAndGetFloorData(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CStringArray floors;
    MakeFloors(n, floors);
    for (auto _ : state) {
        // From the second pass on this replaces the floors left by the pass before, and the input
        // is the same shuffled array each time.
        CFVornEngData::SetFloorData(&floors);
        CStringArray out;
        CFVornEngData::GetFloorData(out);
        benchmark::DoNotOptimize(out.GetSize());
        state.PauseTiming();
        tovrel::ClearCalls();  // the stand-in records every call; keep its log from growing
        state.ResumeTiming();
    }
    // An item is one floor, not one string, so a cost that grows faster than n shows as a falling
    // rate from 100 to 2000.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SetAndGetFloorData)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// Fills a table directly through SetData, without the exports, so that the section benchmarks can
// do it outside their timed loops.
void FillTable(CFloorTable& table, int n) {
    CStringArray floors;
    MakeFloors(n, floors);
    table.SetData(&floors);
}

void BM_FloorSectionWrite(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CFloorTable table;
    FillTable(table, n);
    IXMLDOMDocumentPtr doc = CreateDomDocument();
    if (doc == nullptr) {
        state.SkipWithError("no document object");
        return;
    }
    for (auto _ : state) {
        // A new element for each pass keeps the output of one write from piling up on the last.
        // Creating and releasing it is therefore part of the measured time.
        IXMLDOMElementPtr section = doc->createElement(_bstr_t(static_cast<const char*>(kFloorSection)));
        table.WriteXml(section);
        benchmark::DoNotOptimize(section.GetInterfacePtr());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FloorSectionWrite)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_FloorSectionRead(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CFloorTable written;
    FillTable(written, n);
    IXMLDOMDocumentPtr doc = CreateDomDocument();
    if (doc == nullptr) {
        state.SkipWithError("no document object");
        return;
    }
    // The input comes from WriteXml itself, written once before the loop, so only the reading is
    // timed.
    IXMLDOMElementPtr section = doc->createElement(_bstr_t(static_cast<const char*>(kFloorSection)));
    written.WriteXml(section);
    CFloorTable table;
    for (auto _ : state) {
        // The same table is read into again on each pass, so the count check after the loop fails
        // if a read adds to the old floors instead of replacing them.
        table.ReadXml(section);
        benchmark::DoNotOptimize(table.m_arrFloors.GetSize());
    }
    if (table.m_arrFloors.GetSize() != n) state.SkipWithError("the section did not read back every floor");
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FloorSectionRead)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Answers every message box with IDOK so that no run waits for a user; it has to be set before
    // the benchmarks start, which is why main is written out here.
    SetMessageHandler([](const char*, const char*, UINT, MessageKind) { return IDOK; });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
