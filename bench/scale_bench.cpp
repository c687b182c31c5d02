// Growth with the number of entries: open, save, the floor replacement's save and the temporary save of
// documents holding N settings, N parameter records (one group) or N version records, and, on the DOM
// alone, N attributes of one element (set, replaced, looked up, saved, loaded). N is 10,000 and 100,000;
// --full adds 1,000,000. Every case reports the time per entry, and the summary after the runs divides
// each size's time per entry by the 10,000 one's: linear growth keeps that ratio near 1.
#include <VornProjData.h>
#include <msxml.h>
#include <platform_test.h>
#include <winapi.h>

#include <TovrelControl.h>
#include <VornCalSData.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ProjectGenerator.h"

namespace fs = std::filesystem;

namespace {

CString Gbk(const std::string& utf8) { return CString(Utf8ToCp936(utf8).c_str()); }

enum class Kind { Settings, Records, Versions };

const char* KindName(Kind k) {
    switch (k) {
        case Kind::Settings: return "settings";
        case Kind::Records: return "records";
        case Kind::Versions: return "versions";
    }
    return "";
}

// Ten floors throughout: the floor sort is quadratic by design and must not hide the entries' cost.
vornbench::ProjectShape ShapeOf(Kind k, int n) {
    vornbench::ProjectShape s;
    s.floors = 10;
    s.versions = 3;
    switch (k) {
        case Kind::Settings: s.settings = n / 2; break;  // each of the two setting sections holds half
        case Kind::Records:
            s.groups = 1;
            s.recordsPerGroup = n;
            break;
        case Kind::Versions: s.versions = n; break;
    }
    return s;
}

// The floors a floor replacement hands in: eleven strings a floor.
void MakeFloors(CStringArray& floors) {
    for (int f = 0; f < 10; ++f) {
        const std::string number = std::to_string(f + 1);
        for (const std::string& v : {"F" + number, number, std::string("3.3"), std::string("标准层"), std::string("1"),
                                     std::to_string(f * 3.3), std::string("C30"), std::string("M7.5"),
                                     "楼_" + number + ".dwg", std::string(), std::string("0")}) {
            floors.Add(Gbk(v));
        }
    }
}

// One folder for the run: "vorninfo.ini", the generated documents, the saves.
class Workspace {
public:
    Workspace() {
        std::string tmpl = (fs::temp_directory_path() / "vornproj-scale-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) abort();
        m_dir = tmpl;
        vornbench::WriteBenchIni(m_dir);
        ComPar.SetSysPath(Gbk(m_dir));
        SetMessageHandler([](const char*, const char*, UINT, MessageKind) { return IDOK; });
        tovrel::SetComponents({CString("bench")});
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    std::string File(const std::string& name) const { return m_dir + "/" + name; }

    // The document of that kind and size, written on first use.
    const std::string& Doc(Kind k, int n) {
        const std::string key = std::string(KindName(k)) + std::to_string(n);
        auto it = m_docs.find(key);
        if (it != m_docs.end()) return it->second;
        std::string path = File(key + ".xml");
        std::ofstream(path, std::ios::binary) << vornbench::GenerateProject(ShapeOf(k, n));
        return m_docs.emplace(key, path).first->second;
    }

private:
    std::string m_dir;
    std::map<std::string, std::string> m_docs;
};

Workspace& Work() {
    static Workspace* w = new Workspace;  // removed by main after the runs
    return *w;
}

// Opens the document of that kind and size and checks that it holds what was generated.
void OpenChecked(benchmark::State& state, Kind k, int n, const CString& path) {
    if (CFVornEngData::OpenVornFile(path, false) != 1) {
        state.SkipWithError("the generated document does not open");
        return;
    }
    // The history has no getter: an open that accepts it has read its last record.
    CStringArray out;
    int expected = 0;
    if (k == Kind::Settings) {
        CFVornEngData::GetSettingData(out);
        expected = 2 * (n / 2);  // name and value of each
    } else if (k == Kind::Records) {
        CFVornEngData::GetParaData(out);
        expected = 3 * n;
    }
    if (out.GetSize() != expected) state.SkipWithError("the open lost entries");
}

void Finish(benchmark::State& state, int n) {
    state.counters["entries"] = n;
    state.counters["ns_per_entry"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    tovrel::ClearCalls();
}

void BM_Open(benchmark::State& state, Kind k) {
    const int n = static_cast<int>(state.range(0));
    const CString path = Gbk(Work().Doc(k, n));
    OpenChecked(state, k, n, path);
    for (auto _ : state) benchmark::DoNotOptimize(CFVornEngData::OpenVornFile(path, false));
    Finish(state, n);
}

// The plain save of an opened document, to a copy (its backups and archive beside it). The component
// reports unsaved changes, or the save would find nothing to do.
void BM_Save(benchmark::State& state, Kind k) {
    const int n = static_cast<int>(state.range(0));
    OpenChecked(state, k, n, Gbk(Work().Doc(k, n)));
    const CString target = Gbk(Work().File("saved.xml"));
    for (auto _ : state) {
        tovrel::SetSaveFlag(true);
        if (!CFVornEngData::SaveVornFile(target)) state.SkipWithError("the save failed");
    }
    Finish(state, n);
}

// What set-floors does after the open: replace the floors, save.
void BM_SetFloorsSave(benchmark::State& state, Kind k) {
    const int n = static_cast<int>(state.range(0));
    OpenChecked(state, k, n, Gbk(Work().Doc(k, n)));
    const CString target = Gbk(Work().File("floors.xml"));
    CStringArray floors;
    MakeFloors(floors);
    for (auto _ : state) {
        CFVornEngData::SetFloorData(&floors);
        if (!CFVornEngData::SaveVornFile(target)) state.SkipWithError("the save failed");
    }
    Finish(state, n);
}

// What temp does after the open: the stripped copy, then the project saved again to its own file. The
// project's own file is a copy, so the generated document stays as it was.
void BM_TempSave(benchmark::State& state, Kind k) {
    const int n = static_cast<int>(state.range(0));
    const std::string own = Work().File("own.xml");
    fs::copy_file(Work().Doc(k, n), own, fs::copy_options::overwrite_existing);
    OpenChecked(state, k, n, Gbk(own));
    const CString copy = Gbk(Work().File("copy.xml"));
    for (auto _ : state) CFVornEngData::SaveAsTempVornFile(copy);
    Finish(state, n);
}

// ---- attributes of one element, on the DOM alone ------------------------------------------------------

std::vector<_bstr_t> AttributeNames(int n) {
    std::vector<_bstr_t> names;
    names.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) names.emplace_back(static_cast<const char*>(Gbk("设置项" + std::to_string(i))));
    return names;
}

// N new attributes set, each replaced once, each looked up once.
void BM_ElementSetReplaceGet(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<_bstr_t> names = AttributeNames(n);
    const _variant_t first("1"), second("2");
    for (auto _ : state) {
        IXMLDOMDocumentPtr doc;
        doc.CreateInstance(CLSID_DOMDocument40);
        IXMLDOMElementPtr e = doc->createElement(_bstr_t("r"));
        for (const _bstr_t& name : names) e->setAttribute(name, first);
        for (const _bstr_t& name : names) e->setAttribute(name, second);
        for (const _bstr_t& name : names) benchmark::DoNotOptimize(e->getAttribute(name));
        if (e->Getattributes()->Getlength() != n) state.SkipWithError("attributes lost");
    }
    Finish(state, n);
}

IXMLDOMDocumentPtr ElementDocument(int n) {
    IXMLDOMDocumentPtr doc;
    doc.CreateInstance(CLSID_DOMDocument40);
    IXMLDOMElementPtr e = doc->createElement(_bstr_t("r"));
    const _variant_t value("取值");
    for (const _bstr_t& name : AttributeNames(n)) e->setAttribute(name, value);
    doc->appendChild(e);
    return doc;
}

void BM_ElementSave(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    IXMLDOMDocumentPtr doc = ElementDocument(n);
    const _variant_t target(static_cast<const char*>(Gbk(Work().File("element.xml"))));
    for (auto _ : state) doc->save(target);
    Finish(state, n);
}

void BM_ElementLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const _variant_t source(static_cast<const char*>(Gbk(Work().File("element.xml"))));
    ElementDocument(n)->save(source);
    for (auto _ : state) {
        IXMLDOMDocumentPtr doc;
        doc.CreateInstance(CLSID_DOMDocument40);
        if (doc->load(source) != VARIANT_TRUE) state.SkipWithError("the load failed");
        if (doc->GetdocumentElement()->Getattributes()->Getlength() != n) state.SkipWithError("attributes lost");
    }
    Finish(state, n);
}

// ---- registration and summary -------------------------------------------------------------------------

void Register(bool full) {
    std::vector<int> sizes = {10000, 100000};
    if (full) sizes.push_back(1000000);
    auto add = [&](benchmark::internal::Benchmark* b) {
        for (int n : sizes) b->Arg(n);
        b->ArgName("N")->Unit(benchmark::kMillisecond)->MinTime(0.2);
    };
    for (Kind k : {Kind::Settings, Kind::Records, Kind::Versions}) {
        const std::string kind = KindName(k);
        add(benchmark::RegisterBenchmark(("Open/" + kind).c_str(), BM_Open, k));
        add(benchmark::RegisterBenchmark(("Save/" + kind).c_str(), BM_Save, k));
        add(benchmark::RegisterBenchmark(("SetFloorsSave/" + kind).c_str(), BM_SetFloorsSave, k));
        add(benchmark::RegisterBenchmark(("TempSave/" + kind).c_str(), BM_TempSave, k));
    }
    add(benchmark::RegisterBenchmark("Element/set_replace_get", BM_ElementSetReplaceGet));
    add(benchmark::RegisterBenchmark("Element/save", BM_ElementSave));
    add(benchmark::RegisterBenchmark("Element/load", BM_ElementLoad));
}

// Prints as the console does and keeps each case's time per entry for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.benchmark_name();
            const size_t slash = name.rfind("/N:");
            if (slash == std::string::npos) continue;
            const int n = std::atoi(name.c_str() + slash + 3);
            const double ns = run.GetAdjustedRealTime() * 1e6 / n;  // the unit is milliseconds
            m_perEntry[name.substr(0, slash)][n] = ns;
        }
    }

    void PrintSummary() const {
        std::printf("\nTime per entry (ns) and its ratio to N = 10,000 (linear growth: ratio near 1)\n");
        std::printf("%-28s %12s %12s %12s %8s %8s\n", "case", "10,000", "100,000", "1,000,000", "x100k", "x1M");
        for (const auto& [name, bySize] : m_perEntry) {
            auto at = [&](int n) {
                auto it = bySize.find(n);
                return it != bySize.end() ? it->second : 0.0;
            };
            const double base = at(10000);
            auto cell = [](double v) { return v > 0 ? std::to_string(static_cast<long long>(v + 0.5)) : std::string("-"); };
            auto ratio = [&](double v) {
                char buf[16];
                if (base <= 0 || v <= 0) return std::string("-");
                std::snprintf(buf, sizeof buf, "%.2f", v / base);
                return std::string(buf);
            };
            std::printf("%-28s %12s %12s %12s %8s %8s\n", name.c_str(), cell(base).c_str(), cell(at(100000)).c_str(),
                        cell(at(1000000)).c_str(), ratio(at(100000)).c_str(), ratio(at(1000000)).c_str());
        }
    }

private:
    std::map<std::string, std::map<int, double>> m_perEntry;
};

}  // namespace

int main(int argc, char** argv) {
    bool full = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--full") == 0) {
            full = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    Register(full);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    delete &Work();
    return 0;
}
