// Open and plain save of generated project documents of about 100 KB, 1 MB, 10 MB and 50 MB, each beside
// what bounds it on the same bytes in the same run: Expat alone parsing the file and visiting every
// attribute (the floor for an open built on it), libxml2 and pugixml parsing into their DOM and visiting
// every attribute, and a plain buffered write of the saved file's bytes (the floor for a save).
//
// Counter peak_MB_per_doc_MB: the resident memory an open (or a parse) adds at its peak, per MB of
// document, measured in a fresh process (this program run again with --peak) so that no heap left over
// by earlier runs hides it. After the runs a summary prints the goals as ratios.
#include <VornProjData.h>
#include <platform_test.h>
#include <winapi.h>

#include <TovrelControl.h>
#include <VornCalSData.h>

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ProjectGenerator.h"

namespace fs = std::filesystem;

namespace {

const size_t kSizes[] = {100 * 1024, 1024 * 1024, 10 * 1024 * 1024, 50 * 1024 * 1024};

CString Gbk(const std::string& utf8) { return CString(Utf8ToCp936(utf8).c_str()); }

// What every open needs: "vorninfo.ini" in dir, silent message boxes, a component list that lets a
// save go ahead.
void PrepareLibrary(const std::string& dir) {
    ComPar.SetSysPath(Gbk(dir));
    SetMessageHandler([](const char*, const char*, UINT, MessageKind) { return IDOK; });
    tovrel::SetComponents({CString("bench")});
}

struct Workspace {
    std::string dir;
    std::map<size_t, std::string> docs;   // size -> document path (UTF-8)
    std::map<size_t, std::string> saved;  // size -> bytes of the library's save of it

    Workspace() {
        std::string tmpl = (fs::temp_directory_path() / "vornproj-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) abort();
        dir = tmpl;
        vornbench::WriteBenchIni(dir);
        PrepareLibrary(dir);
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The document of about that size, generated and checked on first use: it must open with result 1
    // and give back every floor and parameter record it holds.
    const std::string& Doc(size_t size) {
        auto it = docs.find(size);
        if (it != docs.end()) return it->second;
        const vornbench::ProjectShape shape = vornbench::ShapeForSize(size);
        std::string path = dir + "/doc" + std::to_string(size) + ".xml";
        std::ofstream(path, std::ios::binary) << vornbench::GenerateProject(shape);
        int result = CFVornEngData::OpenVornFile(Gbk(path), false);
        CStringArray floors, paras;
        CFVornEngData::GetFloorData(floors);
        CFVornEngData::GetParaData(paras);
        if (result != 1 || floors.GetSize() != shape.floors * 11 ||
            paras.GetSize() != 3 * shape.groups * shape.recordsPerGroup) {
            std::fprintf(stderr, "generated document %s: open gave %d, %d floor strings, %d parameter strings\n",
                         path.c_str(), result, static_cast<int>(floors.GetSize()), static_cast<int>(paras.GetSize()));
            abort();
        }
        tovrel::ClearCalls();
        return docs[size] = path;
    }
};

Workspace& Ws() {
    static Workspace ws;
    return ws;
}

double FileMb(const std::string& path) { return static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0); }

void SetBytes(benchmark::State& state, const std::string& path) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(path)));
    state.counters["doc_MB"] = FileMb(path);
}

// ---- peak memory, in a fresh process --------------------------------------------------------------------

long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n);
    }
    return -1;
}

bool ExpatParseFile(const std::string& path, size_t& attributes);
bool Libxml2ParseFile(const std::string& path, size_t& attributes);
bool PugixmlParseFile(const std::string& path, size_t& attributes);

// Child side of --peak KIND PATH DIR: does one open (or parse) and prints the resident memory it added
// at its peak, in KB.
int RunPeakChild(const std::string& kind, const std::string& path, const std::string& dir) {
    PrepareLibrary(dir);
    CString gbk = Gbk(path);
    size_t attributes = 0;
    if (kind == "open") {
        // Warm up what every open makes once (code page tables, the INI reader) on a tiny document.
        std::string tiny = dir + "/peak-warmup.xml";
        std::ofstream(tiny, std::ios::binary) << vornbench::GenerateProject(vornbench::ProjectShape{1, 1, 1, 1, 2});
        CFVornEngData::OpenVornFile(Gbk(tiny), false);
    }
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";  // resets the high-water mark to the current resident size
    }
    const long before = StatusKb("VmRSS:");
    bool ok = false;
    if (kind == "open") {
        ok = CFVornEngData::OpenVornFile(gbk, false) == 1;
    } else if (kind == "expat") {
        ok = ExpatParseFile(path, attributes);
    } else if (kind == "libxml2") {
        ok = Libxml2ParseFile(path, attributes);
    } else if (kind == "pugixml") {
        ok = PugixmlParseFile(path, attributes);
    }
    const long peak = StatusKb("VmHWM:");
    if (!ok || before < 0 || peak < 0) return 1;
    std::printf("%ld\n", peak - before);
    return 0;
}

// The peak memory kind adds for the document at path, in MB per MB of document; -1 when it cannot be had.
double PeakMbPerDocMb(const char* kind, const std::string& path) {
    std::string command = "'" + fs::read_symlink("/proc/self/exe").string() + "' --peak " + kind + " '" + path +
                          "' '" + Ws().dir + "'";
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) return -1;
    long kb = -1;
    if (std::fscanf(child, "%ld", &kb) != 1) kb = -1;
    if (pclose(child) != 0 || kb < 0) return -1;
    return (static_cast<double>(kb) / 1024.0) / FileMb(path);
}

// ---- the parsers beside the open ------------------------------------------------------------------------

struct ExpatCount {
    size_t attributes = 0;
    size_t bytes = 0;
};

void XMLCALL ExpatStart(void* data, const XML_Char*, const XML_Char** attrs) {
    auto* c = static_cast<ExpatCount*>(data);
    for (int i = 0; attrs[i]; i += 2) {
        ++c->attributes;
        c->bytes += std::char_traits<char>::length(attrs[i]) + std::char_traits<char>::length(attrs[i + 1]);
    }
}

bool ExpatParseFile(const std::string& path, size_t& attributes) {
    ExpatCount count;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &count);
    XML_SetElementHandler(parser, ExpatStart, nullptr);
    FILE* f = fopen(path.c_str(), "rb");
    bool ok = f != nullptr;
    std::vector<char> buf(1 << 16);
    size_t n;
    while (ok && (n = fread(buf.data(), 1, buf.size(), f)) > 0)
        ok = XML_Parse(parser, buf.data(), static_cast<int>(n), 0) != XML_STATUS_ERROR;
    ok = ok && XML_Parse(parser, nullptr, 0, 1) != XML_STATUS_ERROR;
    if (f != nullptr) fclose(f);
    XML_ParserFree(parser);
    benchmark::DoNotOptimize(count.bytes);
    attributes = count.attributes;
    return ok;
}

bool Libxml2ParseFile(const std::string& path, size_t& attributes) {
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_HUGE);
    if (doc == nullptr) return false;
    size_t bytes = 0;
    std::vector<xmlNodePtr> stack{xmlDocGetRootElement(doc)};
    while (!stack.empty()) {
        xmlNodePtr node = stack.back();
        stack.pop_back();
        for (xmlAttrPtr a = node->properties; a; a = a->next) {
            ++attributes;
            if (a->children && a->children->content) bytes += xmlStrlen(a->children->content);
        }
        for (xmlNodePtr c = node->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
    }
    benchmark::DoNotOptimize(bytes);
    xmlFreeDoc(doc);
    return true;
}

bool PugixmlParseFile(const std::string& path, size_t& attributes) {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str())) return false;
    size_t bytes = 0;
    std::vector<pugi::xml_node> stack{doc.document_element()};
    while (!stack.empty()) {
        pugi::xml_node node = stack.back();
        stack.pop_back();
        for (pugi::xml_attribute a : node.attributes()) {
            ++attributes;
            bytes += std::char_traits<char>::length(a.value());
        }
        for (pugi::xml_node c : node.children())
            if (c.type() == pugi::node_element) stack.push_back(c);
    }
    benchmark::DoNotOptimize(bytes);
    return true;
}

template <bool (*Parse)(const std::string&, size_t&)>
void ParseBenchmark(benchmark::State& state, const char* kind) {
    const std::string& path = Ws().Doc(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        size_t attributes = 0;
        if (!Parse(path, attributes)) {
            state.SkipWithError("the parse failed");
            break;
        }
        benchmark::DoNotOptimize(attributes);
    }
    SetBytes(state, path);
    state.counters["peak_MB_per_doc_MB"] = PeakMbPerDocMb(kind, path);
}

void BM_ExpatVisit(benchmark::State& state) { ParseBenchmark<ExpatParseFile>(state, "expat"); }
void BM_Libxml2Visit(benchmark::State& state) { ParseBenchmark<Libxml2ParseFile>(state, "libxml2"); }
void BM_PugixmlVisit(benchmark::State& state) { ParseBenchmark<PugixmlParseFile>(state, "pugixml"); }

// ---- the library --------------------------------------------------------------------------------------

void BM_OpenProject(benchmark::State& state) {
    const std::string& path = Ws().Doc(static_cast<size_t>(state.range(0)));
    CString gbk = Gbk(path);
    for (auto _ : state) {
        if (CFVornEngData::OpenVornFile(gbk, false) != 1) {
            state.SkipWithError("open did not succeed");
            break;
        }
    }
    tovrel::ClearCalls();
    SetBytes(state, path);
    state.counters["peak_MB_per_doc_MB"] = PeakMbPerDocMb("open", path);
}

// Opens the document of the case's size, then saves it to target again and again (each time renamed,
// so the project counts as modified and the save writes). Returns false when the open or a save failed.
bool SaveRepeatedly(benchmark::State& state, const std::string& target) {
    size_t size = static_cast<size_t>(state.range(0));
    if (CFVornEngData::OpenVornFile(Gbk(Ws().Doc(size)), false) != 1) {
        state.SkipWithError("open did not succeed");
        return false;
    }
    CString gbkTarget = Gbk(target);
    CString name = CFVornEngData::GetEngName();
    for (auto _ : state) {
        CFVornEngData::SetEngName(name);
        if (!CFVornEngData::SaveVornFile(gbkTarget)) {
            state.SkipWithError("save did not succeed");
            return false;
        }
        state.PauseTiming();
        tovrel::ClearCalls();
        state.ResumeTiming();
    }
    SetBytes(state, target);
    return true;
}

// The save as the host calls it: the document (written beside and renamed over), the component's
// companion archive, and the backup copies of both.
void BM_SaveProject(benchmark::State& state) {
    size_t size = static_cast<size_t>(state.range(0));
    std::string target = Ws().dir + "/saved" + std::to_string(size) + ".xml";
    if (SaveRepeatedly(state, target)) Ws().saved[size] = vornbench::ReadAll(target);
}

// The document alone: a target without ".xml" has no companion archive and no backups, so this is the
// project built into a document, written beside the target, flushed and renamed over it.
void BM_SaveDocumentOnly(benchmark::State& state) {
    SaveRepeatedly(state, Ws().dir + "/docsaved" + std::to_string(state.range(0)) + ".doc");
}

void PlainWrite(benchmark::State& state, bool sync) {
    size_t size = static_cast<size_t>(state.range(0));
    auto it = Ws().saved.find(size);
    if (it == Ws().saved.end()) {
        state.SkipWithError("run BM_SaveProject first");
        return;
    }
    const std::string& bytes = it->second;
    std::string target = Ws().dir + "/plain" + std::to_string(size) + ".xml";
    for (auto _ : state) {
        FILE* f = fopen(target.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fflush(f);
        if (sync) fsync(fileno(f));
        fclose(f);
    }
    SetBytes(state, target);
}

void BM_PlainWrite(benchmark::State& state) { PlainWrite(state, false); }
void BM_PlainWriteFsync(benchmark::State& state) { PlainWrite(state, true); }

// At least half a second of runs per case; the 50 MB case takes one or two runs.
void Sizes(benchmark::internal::Benchmark* b) {
    for (size_t s : kSizes) b->Arg(static_cast<int64_t>(s));
    b->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

// ---- summary of the goals ------------------------------------------------------------------------------

// Console output as usual, keeping the real time per run and the memory counter for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.benchmark_name();
            const size_t slash = name.find('/');
            if (slash == std::string::npos) continue;
            const std::string kind = name.substr(0, slash);
            const size_t size = std::stoul(name.substr(slash + 1));
            m_ms[kind][size] = run.GetAdjustedRealTime();
            auto peak = run.counters.find("peak_MB_per_doc_MB");
            if (peak != run.counters.end()) m_peak[kind][size] = peak->second;
        }
    }

    void Summarize() const {
        std::printf("\nGoals, as ratios of real time (size is the target of the generated document):\n");
        std::printf("%-8s %10s %12s %12s %11s %11s %14s\n", "size", "open/Expat", "open/libxml2", "open/pugixml",
                    "save/plain", "save/fsync", "open MB/doc MB");
        for (size_t size : kSizes) {
            std::printf("%-8s %10s %12s %12s %11s %11s %14s\n", Label(size).c_str(),
                        Ratio("BM_OpenProject", "BM_ExpatVisit", size).c_str(),
                        Ratio("BM_OpenProject", "BM_Libxml2Visit", size).c_str(),
                        Ratio("BM_OpenProject", "BM_PugixmlVisit", size).c_str(),
                        Ratio("BM_SaveProject", "BM_PlainWrite", size).c_str(),
                        Ratio("BM_SaveProject", "BM_PlainWriteFsync", size).c_str(), Peak("BM_OpenProject", size).c_str());
        }
        std::printf("\nGrowth: time for the 10 MB document / time for the 1 MB one (10.0 is linear), and 50 MB / 10 MB "
                    "(5.0 is linear; the actual sizes are in doc_MB):\n");
        for (const char* kind : {"BM_OpenProject", "BM_SaveProject", "BM_ExpatVisit", "BM_Libxml2Visit"}) {
            std::printf("  %-16s %6s %6s\n", kind, Growth(kind, kSizes[1], kSizes[2]).c_str(),
                        Growth(kind, kSizes[2], kSizes[3]).c_str());
        }
        std::printf("\nPeak memory per MB of document: Expat %s, libxml2 %s, pugixml %s, open %s (at 10 MB)\n",
                    Peak("BM_ExpatVisit", kSizes[2]).c_str(), Peak("BM_Libxml2Visit", kSizes[2]).c_str(),
                    Peak("BM_PugixmlVisit", kSizes[2]).c_str(), Peak("BM_OpenProject", kSizes[2]).c_str());
    }

private:
    static std::string Label(size_t size) {
        return size < 1024 * 1024 ? std::to_string(size / 1024) + " KB" : std::to_string(size >> 20) + " MB";
    }
    const double* Find(const std::map<std::string, std::map<size_t, double>>& m, const char* kind, size_t size) const {
        auto k = m.find(kind);
        if (k == m.end()) return nullptr;
        auto s = k->second.find(size);
        return s == k->second.end() ? nullptr : &s->second;
    }
    static std::string Format(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", v);
        return text;
    }
    std::string Ratio(const char* a, const char* b, size_t size) const {
        const double* x = Find(m_ms, a, size);
        const double* y = Find(m_ms, b, size);
        return x != nullptr && y != nullptr && *y > 0 ? Format(*x / *y) : "-";
    }
    std::string Growth(const char* kind, size_t small, size_t large) const {
        const double* x = Find(m_ms, kind, small);
        const double* y = Find(m_ms, kind, large);
        return x != nullptr && y != nullptr && *x > 0 ? Format(*y / *x) : "-";
    }
    std::string Peak(const char* kind, size_t size) const {
        const double* p = Find(m_peak, kind, size);
        return p != nullptr && *p >= 0 ? Format(*p) : "-";
    }

    std::map<std::string, std::map<size_t, double>> m_ms;
    std::map<std::string, std::map<size_t, double>> m_peak;
};

}  // namespace

BENCHMARK(BM_ExpatVisit)->Apply(Sizes);
BENCHMARK(BM_Libxml2Visit)->Apply(Sizes);
BENCHMARK(BM_PugixmlVisit)->Apply(Sizes);
BENCHMARK(BM_OpenProject)->Apply(Sizes);
BENCHMARK(BM_SaveProject)->Apply(Sizes);
BENCHMARK(BM_SaveDocumentOnly)->Apply(Sizes);
BENCHMARK(BM_PlainWrite)->Apply(Sizes);
BENCHMARK(BM_PlainWriteFsync)->Apply(Sizes);

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--peak") == 0) return RunPeakChild(argv[2], argv[3], argv[4]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Summarize();
    benchmark::Shutdown();
    return 0;
}
