// Open and save of generated project documents of about 100 KB, 1 MB, 10 MB and 50 MB, each beside what
// bounds it on the same bytes in the same run:
//   open        OpenVornFile
//   expat       Expat alone parsing the file and visiting every attribute (the floor of an open built on it)
//   libxml2     libxml2 parsing the file into its tree and visiting every attribute
//   pugixml     pugixml parsing the file into its tree and visiting every attribute
//   save        SaveVornFile as the host calls it: the document, the companion archive, the backups
//   savedoc     SaveVornFile to a path without ".xml": the document alone, written beside and renamed over
//   pugisave    pugixml's save of the same document to a new file
//   pugiatomic  pugixml's save into memory, then the atomic write below
//   plain       a buffered write of the saved bytes to a new file
//   atomic      the save's own protocol on the saved bytes: write a new file, fsync, rename, fsync the folder
//
// The engines run interleaved: round by round, every engine once per round (a few calls when one call is
// short), the order rotated each round, so that drift of a shared machine falls on all of them alike. A
// ratio is taken within each round and the median of the rounds' ratios is reported.
//
// Memory is measured in a fresh process (this program run again with --memory): the resident memory the
// open (or parse) adds at its peak, and what stays resident and in use on the heap once it has returned.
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

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

double FileMb(const std::string& path) { return static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0); }

// ---- the parsers beside the open ------------------------------------------------------------------------

void XMLCALL ExpatStart(void* data, const XML_Char*, const XML_Char** attrs) {
    auto* bytes = static_cast<size_t*>(data);
    for (int i = 0; attrs[i]; i += 2)
        *bytes += std::char_traits<char>::length(attrs[i]) + std::char_traits<char>::length(attrs[i + 1]);
}

bool ExpatParseFile(const std::string& path) {
    size_t bytes = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &bytes);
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
    benchmark::DoNotOptimize(bytes);
    return ok;
}

// libxml2's document, every attribute visited; freed unless keep is given.
bool Libxml2ParseFile(const std::string& path, xmlDocPtr* keep = nullptr) {
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_HUGE);
    if (doc == nullptr) return false;
    size_t bytes = 0;
    std::vector<xmlNodePtr> stack{xmlDocGetRootElement(doc)};
    while (!stack.empty()) {
        xmlNodePtr node = stack.back();
        stack.pop_back();
        for (xmlAttrPtr a = node->properties; a; a = a->next)
            if (a->children && a->children->content) bytes += xmlStrlen(a->children->content);
        for (xmlNodePtr c = node->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
    }
    benchmark::DoNotOptimize(bytes);
    if (keep != nullptr) {
        *keep = doc;
    } else {
        xmlFreeDoc(doc);
    }
    return true;
}

bool PugixmlParse(const std::string& path, pugi::xml_document& doc) {
    if (!doc.load_file(path.c_str())) return false;
    size_t bytes = 0;
    std::vector<pugi::xml_node> stack{doc.document_element()};
    while (!stack.empty()) {
        pugi::xml_node node = stack.back();
        stack.pop_back();
        for (pugi::xml_attribute a : node.attributes()) bytes += std::char_traits<char>::length(a.value());
        for (pugi::xml_node c : node.children())
            if (c.type() == pugi::node_element) stack.push_back(c);
    }
    benchmark::DoNotOptimize(bytes);
    return true;
}

bool PugixmlParseFile(const std::string& path) {
    pugi::xml_document doc;
    return PugixmlParse(path, doc);
}

// ---- the write floors --------------------------------------------------------------------------------

bool WriteAllFd(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The save's own protocol and nothing else: a new file beside target, written, fsynced, renamed over
// target, and the folder fsynced.
bool AtomicWrite(const std::string& bytes, const std::string& target, const std::string& tmp) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = WriteAllFd(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), target.c_str()) == 0;
    const std::string folder = fs::path(target).parent_path().string();
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ok = ::fsync(dir) == 0 && ok;
        ::close(dir);
    }
    return ok;
}

// A buffered write to a file that does not exist yet (rewriting an existing one would make the close
// start writeback on ext4 and measure that instead).
bool PlainWrite(const std::string& bytes, const std::string& path) {
    FILE* f = fopen(path.c_str(), "wbx");
    if (f == nullptr) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// ---- memory, in a fresh process ------------------------------------------------------------------------

long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n);
    }
    return -1;
}

long HeapInUseKb() { return static_cast<long>(mallinfo2().uordblks / 1024); }

// Child side of --memory KIND PATH DIR: one open (or parse), then prints three figures in KB: the
// resident memory it added at its peak, the resident memory it left once it returned, and the heap in
// use it left. pugixml and libxml2 keep their tree for the last two, as the open keeps its project.
int RunMemoryChild(const std::string& kind, const std::string& path, const std::string& dir) {
    PrepareLibrary(dir);
    CString gbk = Gbk(path);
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
    const long heapBefore = HeapInUseKb();
    bool ok = false;
    pugi::xml_document pugiDoc;
    xmlDocPtr libxml2Doc = nullptr;
    if (kind == "open") {
        ok = CFVornEngData::OpenVornFile(gbk, false) == 1;
    } else if (kind == "expat") {
        ok = ExpatParseFile(path);
    } else if (kind == "libxml2") {
        ok = Libxml2ParseFile(path, &libxml2Doc);
    } else if (kind == "pugixml") {
        ok = PugixmlParse(path, pugiDoc);
    }
    const long peak = StatusKb("VmHWM:");
    const long after = StatusKb("VmRSS:");
    const long heapAfter = HeapInUseKb();
    if (libxml2Doc != nullptr) xmlFreeDoc(libxml2Doc);
    if (!ok || before < 0 || peak < 0 || after < 0) return 1;
    std::printf("%ld %ld %ld\n", peak - before, after - before, heapAfter - heapBefore);
    return 0;
}

struct Memory {
    double peak = -1, resident = -1, inUse = -1;  // MB per MB of document
};

// One child's figures: peak, resident, in use, in MB per MB of document.
bool MeasureOnce(const char* kind, const std::string& path, const std::string& dir, Memory& m) {
    std::string command = "'" + fs::read_symlink("/proc/self/exe").string() + "' --memory " + kind + " '" + path +
                          "' '" + dir + "'";
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) return false;
    long kb[3];
    const bool read = std::fscanf(child, "%ld %ld %ld", &kb[0], &kb[1], &kb[2]) == 3;
    if (pclose(child) != 0 || !read) return false;
    const double mb = FileMb(path);
    m.peak = kb[0] / 1024.0 / mb;
    m.resident = kb[1] / 1024.0 / mb;
    m.inUse = kb[2] / 1024.0 / mb;
    return true;
}

double Median(std::vector<double> v);

// The median of five children for each figure: the heap grows in steps of 128 KB, which is more than
// a whole MB per MB of the smallest document.
Memory MeasureMemory(const char* kind, const std::string& path, const std::string& dir) {
    std::vector<double> peak, resident, inUse;
    for (int i = 0; i < 5; ++i) {
        Memory m;
        if (!MeasureOnce(kind, path, dir, m)) return Memory{};
        peak.push_back(m.peak);
        resident.push_back(m.resident);
        inUse.push_back(m.inUse);
    }
    return Memory{Median(peak), Median(resident), Median(inUse)};
}

// ---- the interleaved runner ----------------------------------------------------------------------------

struct Engine {
    Engine(const char* n, std::function<bool()> r, std::function<void()> a)
        : name(n), run(std::move(r)), after(std::move(a)) {}

    const char* name;
    std::function<bool()> run;
    std::function<void()> after;  // outside the timing, after each call (removing what a call wrote)
    int calls = 1;                // per round, so that a round of a fast engine lasts a few milliseconds
    std::vector<double> ms;       // per round: the mean time of one call
};

double Now() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct SizeResult {
    double docMb = 0;
    int rounds = 0;
    std::map<std::string, Engine> engines;
    std::map<std::string, Memory> memory;

    double Ms(const char* e) const { return Median(engines.at(e).ms); }
    // The median over the rounds of a's time / b's time in the same round.
    double Ratio(const char* a, const char* b) const {
        const auto& x = engines.at(a).ms;
        const auto& y = engines.at(b).ms;
        std::vector<double> r;
        for (size_t i = 0; i < x.size() && i < y.size(); ++i) r.push_back(x[i] / y[i]);
        return Median(r);
    }
};

std::string Label(size_t size) {
    return size < 1024 * 1024 ? std::to_string(size / 1024) + " KB" : std::to_string(size >> 20) + " MB";
}

class Bench {
public:
    Bench() {
        std::string tmpl = (fs::temp_directory_path() / "vornproj-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) abort();
        m_dir = tmpl;
        vornbench::WriteBenchIni(m_dir);
        PrepareLibrary(m_dir);
    }
    ~Bench() {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    SizeResult Run(size_t size, int rounds) {
        SizeResult result;
        const std::string doc = Document(size);
        const CString gbkDoc = Gbk(doc);
        result.docMb = FileMb(doc);

        // The bytes the save writes, for the write floors; pugixml's tree of the document, for its save.
        const std::string saveTarget = m_dir + "/saved.xml";
        const std::string docTarget = m_dir + "/docsaved.doc";
        if (!Open(gbkDoc) || !Save(saveTarget)) Fail("the first save");
        const std::string bytes = vornbench::ReadAll(saveTarget);
        pugi::xml_document pugiDoc;
        if (!pugiDoc.load_file(doc.c_str())) Fail("pugixml's load");
        const std::string fresh = m_dir + "/fresh.xml";
        const std::string tmp = m_dir + "/.atomic.tmp";
        const std::string atomicTarget = m_dir + "/atomic.xml";
        auto removeFresh = [fresh] { ::unlink(fresh.c_str()); };
        const CString name = CFVornEngData::GetEngName();
        auto saveTo = [name](const std::string& target) {
            // Each save starts from the opened document, renamed so that the save counts it modified.
            CFVornEngData::SetEngName(name);
            return Save(target);
        };

        std::vector<Engine> engines = {
            {"open", [&] { return Open(gbkDoc); }, [] { tovrel::ClearCalls(); }},
            {"expat", [&] { return ExpatParseFile(doc); }, nullptr},
            {"libxml2", [&] { return Libxml2ParseFile(doc); }, nullptr},
            {"pugixml", [&] { return PugixmlParseFile(doc); }, nullptr},
            {"save", [&] { return saveTo(saveTarget); }, [] { tovrel::ClearCalls(); }},
            {"savedoc", [&] { return saveTo(docTarget); }, [] { tovrel::ClearCalls(); }},
            {"pugisave", [&] { return pugiDoc.save_file(fresh.c_str(), "\t"); }, removeFresh},
            {"pugiatomic",
             [&] {
                 StringWriter w;
                 pugiDoc.save(w, "\t");
                 return AtomicWrite(w.out, atomicTarget, tmp);
             },
             nullptr},
            {"plain", [&] { return PlainWrite(bytes, fresh); }, removeFresh},
            {"atomic", [&] { return AtomicWrite(bytes, atomicTarget, tmp); }, nullptr},
        };
        // The saves need the project open; the open of each round leaves it so.
        if (!Open(gbkDoc)) Fail("the open");

        // Calls per round: enough for about 20 ms of the engine, measured by one warm-up call.
        for (Engine& e : engines) {
            const double t0 = Now();
            if (!e.run()) Fail(e.name);
            const double t = Now() - t0;
            if (e.after) e.after();
            e.calls = std::max(1, static_cast<int>(20.0 / std::max(t, 0.001)));
        }
        for (int round = 0; round < rounds; ++round) {
            for (size_t k = 0; k < engines.size(); ++k) {
                Engine& e = engines[(k + static_cast<size_t>(round)) % engines.size()];
                double total = 0;
                for (int c = 0; c < e.calls; ++c) {
                    const double t0 = Now();
                    if (!e.run()) Fail(e.name);
                    total += Now() - t0;
                    if (e.after) e.after();
                }
                e.ms.push_back(total / e.calls);
            }
        }
        result.rounds = rounds;
        for (Engine& e : engines) result.engines.emplace(e.name, std::move(e));
        for (const char* kind : {"open", "expat", "libxml2", "pugixml"})
            result.memory[kind] = MeasureMemory(kind, doc, m_dir);
        return result;
    }

    // Memory only, of a document of about 1 MB that is nearly all settings: 17,000 attributes on each of
    // the two setting elements, where the others are mostly parameter records.
    std::map<std::string, Memory> SettingsHeavyMemory(double& docMb) {
        vornbench::ProjectShape shape;
        shape.floors = 10;
        shape.settings = 17000;
        shape.groups = 1;
        shape.recordsPerGroup = 10;
        shape.versions = 5;
        const std::string doc = Document(shape, "/settings-heavy.xml");
        docMb = FileMb(doc);
        std::map<std::string, Memory> memory;
        for (const char* kind : {"open", "expat", "libxml2", "pugixml"}) memory[kind] = MeasureMemory(kind, doc, m_dir);
        return memory;
    }

private:
    [[noreturn]] static void Fail(const char* what) {
        std::fprintf(stderr, "document_bench: %s failed\n", what);
        std::exit(1);
    }
    static bool Open(const CString& path) { return CFVornEngData::OpenVornFile(path, false) == 1; }
    static bool Save(const std::string& target) { return CFVornEngData::SaveVornFile(Gbk(target)) != 0; }

    // The document of about that size, generated and checked: it must open with result 1 and give back
    // every floor and parameter record it holds.
    std::string Document(size_t size) {
        return Document(vornbench::ShapeForSize(size), "/doc" + std::to_string(size) + ".xml");
    }
    std::string Document(const vornbench::ProjectShape& shape, const std::string& name) {
        std::string path = m_dir + name;
        std::ofstream(path, std::ios::binary) << vornbench::GenerateProject(shape);
        int result = CFVornEngData::OpenVornFile(Gbk(path), false);
        CStringArray floors, paras;
        CFVornEngData::GetFloorData(floors);
        CFVornEngData::GetParaData(paras);
        if (result != 1 || floors.GetSize() != shape.floors * 11 ||
            paras.GetSize() != 3 * shape.groups * shape.recordsPerGroup) {
            std::fprintf(stderr, "generated document %s: open gave %d, %d floor strings, %d parameter strings\n",
                         path.c_str(), result, static_cast<int>(floors.GetSize()), static_cast<int>(paras.GetSize()));
            std::exit(1);
        }
        tovrel::ClearCalls();
        return path;
    }

    std::string m_dir;
};

void Print(const std::map<size_t, SizeResult>& results, const std::map<std::string, Memory>& settingsHeavy,
           double settingsHeavyMb) {
    std::printf("\nMedian times of one call, ms (rounds in brackets):\n");
    std::printf("%-7s %7s", "size", "doc MB");
    const char* names[] = {"open", "expat", "libxml2", "pugixml", "save", "savedoc", "pugisave", "pugiatomic",
                           "plain", "atomic"};
    for (const char* n : names) std::printf(" %10s", n);
    std::printf("\n");
    for (const auto& [size, r] : results) {
        std::printf("%-7s %7.2f", Label(size).c_str(), r.docMb);
        for (const char* n : names) std::printf(" %10.3f", r.Ms(n));
        std::printf("  (%d)\n", r.rounds);
    }

    std::printf("\nGoals, medians of per-round ratios:\n");
    std::printf("%-7s %10s %12s %12s %16s %18s %13s %15s %14s %15s\n", "size", "open/expat", "open/libxml2",
                "open/pugixml", "savedoc/pugisave", "savedoc/pugiatomic", "save/savedoc", "savedoc/atomic",
                "save/atomic", "save/plain");
    for (const auto& [size, r] : results) {
        std::printf("%-7s %10.2f %12.2f %12.2f %16.2f %18.2f %13.2f %15.2f %14.2f %15.2f\n", Label(size).c_str(),
                    r.Ratio("open", "expat"), r.Ratio("open", "libxml2"), r.Ratio("open", "pugixml"),
                    r.Ratio("savedoc", "pugisave"), r.Ratio("savedoc", "pugiatomic"), r.Ratio("save", "savedoc"),
                    r.Ratio("savedoc", "atomic"), r.Ratio("save", "atomic"), r.Ratio("save", "plain"));
    }

    std::printf("\nMemory of one open or parse in a fresh process, MB per MB of document: peak / resident once "
                "returned / heap in use once returned (the tree kept for libxml2 and pugixml):\n");
    std::printf("%-7s %20s %20s %20s %20s\n", "size", "open", "expat", "libxml2", "pugixml");
    for (const auto& [size, r] : results) {
        std::printf("%-7s", Label(size).c_str());
        for (const char* kind : {"open", "expat", "libxml2", "pugixml"}) {
            const Memory& m = r.memory.at(kind);
            char cell[64];
            std::snprintf(cell, sizeof cell, "%.2f / %.2f / %.2f", m.peak, m.resident, m.inUse);
            std::printf(" %20s", cell);
        }
        std::printf("\n");
    }
    if (!settingsHeavy.empty()) {
        std::printf("%-7s", "set.");
        for (const char* kind : {"open", "expat", "libxml2", "pugixml"}) {
            const Memory& m = settingsHeavy.at(kind);
            char cell[64];
            std::snprintf(cell, sizeof cell, "%.2f / %.2f / %.2f", m.peak, m.resident, m.inUse);
            std::printf(" %20s", cell);
        }
        std::printf("   (set.: %.2f MB, nearly all settings)\n", settingsHeavyMb);
    }

    std::printf("\nCost per MB of document, ms (linear cost keeps it flat):\n");
    std::printf("%-7s %8s %8s %8s %8s\n", "size", "open", "expat", "savedoc", "save");
    for (const auto& [size, r] : results) {
        std::printf("%-7s %8.2f %8.2f %8.2f %8.2f\n", Label(size).c_str(), r.Ms("open") / r.docMb,
                    r.Ms("expat") / r.docMb, r.Ms("savedoc") / r.docMb, r.Ms("save") / r.docMb);
    }
}

// Rounds per size: the large documents take seconds a round.
int RoundsFor(size_t size, int requested) {
    if (requested > 0) return requested;
    return size >= 50 * 1024 * 1024 ? 7 : size >= 10 * 1024 * 1024 ? 11 : 21;
}

}  // namespace

// document_bench [--rounds N] [--sizes 100K,1M,10M,50M] [--no-settings-heavy]; --help prints the usage.
int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--memory") == 0) return RunMemoryChild(argv[2], argv[3], argv[4]);
    int rounds = 0;
    bool settingsRow = true;
    std::vector<size_t> sizes(std::begin(kSizes), std::end(kSizes));
    const auto usage = [](FILE* to) {
        std::fprintf(to, "usage: document_bench [--rounds N] [--sizes SIZE,...] [--no-settings-heavy]\n"
                         "  SIZE is a number of bytes with an optional K or M, e.g. 100K,1M,10M,50M (the default)\n"
                         "  --no-settings-heavy leaves out the memory of the settings-heavy document\n");
    };
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--no-settings-heavy") == 0) {
            settingsRow = false;
            continue;
        }
        const bool known = std::strcmp(argv[i], "--rounds") == 0 || std::strcmp(argv[i], "--sizes") == 0;
        if (known && i + 1 >= argc) {
            std::fprintf(stderr, "document_bench: %s needs a value\n", argv[i]);
            usage(stderr);
            return 2;
        }
        if (std::strcmp(argv[i], "--rounds") == 0) {
            char* end;
            const long v = std::strtol(argv[i + 1], &end, 10);
            if (end == argv[i + 1] || *end != '\0' || v < 1 || v > 1000) {
                std::fprintf(stderr, "document_bench: --rounds takes a number from 1 to 1000, not '%s'\n", argv[i + 1]);
                return 2;
            }
            rounds = static_cast<int>(v);
            ++i;
        } else if (std::strcmp(argv[i], "--sizes") == 0) {
            sizes.clear();
            for (const char* p = argv[i + 1];;) {
                char* end;
                size_t v = std::strtoul(p, &end, 10);
                if (end == p) v = 0;
                if (*end == 'K') v *= 1024, ++end;
                else if (*end == 'M') v *= 1024 * 1024, ++end;
                if (v == 0 || (*end != ',' && *end != '\0')) {
                    std::fprintf(stderr, "document_bench: '%s' is no list of sizes such as 100K,1M\n", argv[i + 1]);
                    return 2;
                }
                sizes.push_back(v);
                if (*end == '\0') break;
                p = end + 1;
            }
            ++i;
        } else {
            std::fprintf(stderr, "document_bench: unknown option '%s'\n", argv[i]);
            usage(stderr);
            return 2;
        }
    }
    Bench bench;
    std::map<size_t, SizeResult> results;
    for (size_t size : sizes) {
        std::fprintf(stderr, "%s ...\n", Label(size).c_str());
        results.emplace(size, bench.Run(size, RoundsFor(size, rounds)));
    }
    std::map<std::string, Memory> settingsHeavy;
    double settingsHeavyMb = 0;
    if (settingsRow) {
        std::fprintf(stderr, "settings-heavy ...\n");
        settingsHeavy = bench.SettingsHeavyMemory(settingsHeavyMb);
    }
    Print(results, settingsHeavy, settingsHeavyMb);
    return 0;
}
