// Open and plain save of generated project documents of about 100 KB, 1 MB, 10 MB and 50 MB, each beside
// what bounds it on the same bytes in the same run: Expat alone parsing the file and visiting every
// attribute (the floor for an open built on it), libxml2 and pugixml parsing into their DOM and visiting
// every attribute, and a plain buffered write of the saved file's bytes (the floor for a save). The counter
// peak_rss_per_doc_MB of the open is the resident memory the open adds, per MB of document.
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

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

struct Workspace {
    std::string dir;
    std::map<size_t, std::string> docs;   // size -> document path (UTF-8)
    std::map<size_t, std::string> saved;  // size -> bytes of the library's save of it

    Workspace() {
        std::string tmpl = (fs::temp_directory_path() / "vornproj-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) abort();
        dir = tmpl;
        vornbench::WriteBenchIni(dir);
        ComPar.SetSysPath(CString(Utf8ToCp936(dir).c_str()));
        SetMessageHandler([](const char*, const char*, UINT, MessageKind) { return IDOK; });
        tovrel::SetComponents({CString("bench")});
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    const std::string& Doc(size_t size) {
        auto it = docs.find(size);
        if (it != docs.end()) return it->second;
        std::string path = dir + "/doc" + std::to_string(size) + ".xml";
        std::ofstream(path, std::ios::binary) << vornbench::GenerateProject(vornbench::ShapeForSize(size));
        return docs[size] = path;
    }
};

Workspace& Ws() {
    static Workspace ws;
    return ws;
}

CString Gbk(const std::string& utf8) { return CString(Utf8ToCp936(utf8).c_str()); }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void SetBytes(benchmark::State& state, const std::string& path) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(path)));
    state.counters["doc_MB"] = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
}

// Resident memory high-water mark, in KB, of a child process that runs fn.
template <class Fn>
long ChildPeakKb(Fn fn) {
    pid_t pid = fork();
    if (pid == 0) {
        fn();
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

void BM_OpenProject(benchmark::State& state) {
    const std::string& path = Ws().Doc(static_cast<size_t>(state.range(0)));
    CString gbk = Gbk(path);
    for (auto _ : state) {
        int result = CFVornEngData::OpenVornFile(gbk, false);
        if (result != 1) {
            state.SkipWithError("open did not succeed");
            break;
        }
    }
    SetBytes(state, path);
    long base = ChildPeakKb([] {});
    long open = ChildPeakKb([&] { CFVornEngData::OpenVornFile(gbk, false); });
    state.counters["peak_rss_per_doc_MB"] =
        (static_cast<double>(open - base) / 1024.0) / (static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0));
}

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

void BM_ExpatVisit(benchmark::State& state) {
    const std::string& path = Ws().Doc(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        ExpatCount count;
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &count);
        XML_SetElementHandler(parser, ExpatStart, nullptr);
        FILE* f = fopen(path.c_str(), "rb");
        std::vector<char> buf(1 << 16);
        size_t n;
        bool ok = true;
        while ((n = fread(buf.data(), 1, buf.size(), f)) > 0)
            ok = ok && XML_Parse(parser, buf.data(), static_cast<int>(n), 0) != XML_STATUS_ERROR;
        ok = ok && XML_Parse(parser, nullptr, 0, 1) != XML_STATUS_ERROR;
        fclose(f);
        XML_ParserFree(parser);
        if (!ok) state.SkipWithError("expat failed");
        benchmark::DoNotOptimize(count);
    }
    SetBytes(state, path);
}

void BM_Libxml2Visit(benchmark::State& state) {
    const std::string& path = Ws().Doc(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_HUGE);
        if (doc == nullptr) {
            state.SkipWithError("libxml2 failed");
            break;
        }
        size_t attributes = 0, bytes = 0;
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
        benchmark::DoNotOptimize(attributes + bytes);
        xmlFreeDoc(doc);
    }
    SetBytes(state, path);
}

void BM_PugixmlVisit(benchmark::State& state) {
    const std::string& path = Ws().Doc(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_file(path.c_str())) {
            state.SkipWithError("pugixml failed");
            break;
        }
        size_t attributes = 0, bytes = 0;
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
        benchmark::DoNotOptimize(attributes + bytes);
    }
    SetBytes(state, path);
}

void BM_SaveProject(benchmark::State& state) {
    size_t size = static_cast<size_t>(state.range(0));
    const std::string& path = Ws().Doc(size);
    std::string target = Ws().dir + "/saved" + std::to_string(size) + ".xml";
    if (CFVornEngData::OpenVornFile(Gbk(path), false) != 1) {
        state.SkipWithError("open did not succeed");
        return;
    }
    CString gbkTarget = Gbk(target);
    CString name = CFVornEngData::GetEngName();
    for (auto _ : state) {
        CFVornEngData::SetEngName(name);  // marks the project modified, so the save writes
        CFVornEngData::SaveVornFile(gbkTarget);
    }
    Ws().saved[size] = ReadAll(target);
    SetBytes(state, target);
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

void Sizes(benchmark::internal::Benchmark* b) {
    for (size_t s : kSizes) b->Arg(static_cast<int64_t>(s));
    b->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

}  // namespace

BENCHMARK(BM_ExpatVisit)->Apply(Sizes);
BENCHMARK(BM_Libxml2Visit)->Apply(Sizes);
BENCHMARK(BM_PugixmlVisit)->Apply(Sizes);
BENCHMARK(BM_OpenProject)->Apply(Sizes);
BENCHMARK(BM_SaveProject)->Apply(Sizes);
BENCHMARK(BM_PlainWrite)->Apply(Sizes);
BENCHMARK(BM_PlainWriteFsync)->Apply(Sizes);

BENCHMARK_MAIN();
