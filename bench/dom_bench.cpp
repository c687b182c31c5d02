// The DOM against its floors on a generated 10 MB project document: load beside Expat alone reading the
// same file (every attribute visited), save beside a plain buffered write of the same bytes (with the
// same flush to disk and rename).
#include <msxml.h>
#include <winapi.h>

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "ProjectGenerator.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kDocSize = 10 * 1024 * 1024;

struct Workspace {
    std::string dir, doc, out;
    size_t bytes = 0;
    Workspace() {
        std::string tmpl = (fs::temp_directory_path() / "vorn-dom-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) abort();
        dir = tmpl;
        doc = dir + "/doc.xml";
        out = dir + "/out.xml";
        std::string text = vornbench::GenerateProject(vornbench::ShapeForSize(kDocSize));
        bytes = text.size();
        std::ofstream(doc, std::ios::binary) << text;
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Workspace& Ws() {
    static Workspace ws;
    return ws;
}

struct Visit {
    size_t attributes = 0;
    size_t chars = 0;
};
void XMLCALL OnStart(void* d, const XML_Char*, const XML_Char** atts) {
    for (int i = 0; atts[i] != nullptr; i += 2) static_cast<Visit*>(d)->attributes++;
}
void XMLCALL OnEnd(void*, const XML_Char*) {}
void XMLCALL OnChars(void* d, const XML_Char*, int len) { static_cast<Visit*>(d)->chars += static_cast<size_t>(len); }

void BM_ExpatAloneReadAndParse(benchmark::State& state) {
    Workspace& ws = Ws();
    for (auto _ : state) {
        // The file read straight into Expat's buffer a block at a time, as the DOM reads it.
        FILE* f = std::fopen(ws.doc.c_str(), "rb");
        Visit v;
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetUserData(p, &v);
        XML_SetElementHandler(p, OnStart, OnEnd);
        XML_SetCharacterDataHandler(p, OnChars);
        for (;;) {
            void* buf = XML_GetBuffer(p, 256 * 1024);
            size_t n = ::read(fileno(f), buf, 256 * 1024);
            if (XML_ParseBuffer(p, static_cast<int>(n), n == 0) != XML_STATUS_OK) state.SkipWithError("parse failed");
            if (n == 0) break;
        }
        XML_ParserFree(p);
        std::fclose(f);
        benchmark::DoNotOptimize(v.attributes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ws.bytes));
}
BENCHMARK(BM_ExpatAloneReadAndParse)->Unit(benchmark::kMillisecond);

// Load into a fresh document (building the tree; freeing it is measured below).
void BM_DomLoad(benchmark::State& state) {
    Workspace& ws = Ws();
    _variant_t path(Utf8ToCp936(ws.doc).c_str());
    for (auto _ : state) {
        IXMLDOMDocumentPtr doc;
        doc.CreateInstance(CLSID_DOMDocument40);
        if (doc->load(path) != VARIANT_TRUE) state.SkipWithError("load failed");
        state.PauseTiming();
        doc = nullptr;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ws.bytes));
}
BENCHMARK(BM_DomLoad)->Unit(benchmark::kMillisecond);

// Releasing a loaded document: the whole tree freed.
void BM_DomFree(benchmark::State& state) {
    Workspace& ws = Ws();
    _variant_t path(Utf8ToCp936(ws.doc).c_str());
    for (auto _ : state) {
        state.PauseTiming();
        IXMLDOMDocumentPtr doc;
        doc.CreateInstance(CLSID_DOMDocument40);
        doc->load(path);
        state.ResumeTiming();
        doc = nullptr;
    }
}
BENCHMARK(BM_DomFree)->Unit(benchmark::kMillisecond);

void BM_DomSave(benchmark::State& state) {
    Workspace& ws = Ws();
    IXMLDOMDocumentPtr doc;
    doc.CreateInstance(CLSID_DOMDocument40);
    doc->load(_variant_t(Utf8ToCp936(ws.doc).c_str()));
    _variant_t out(Utf8ToCp936(ws.out).c_str());
    for (auto _ : state) doc->save(out);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(ws.out)));
}
BENCHMARK(BM_DomSave)->Unit(benchmark::kMillisecond);

// The floor of a save: the saved bytes written with stdio, flushed to disk and renamed into place.
void BM_PlainWriteOfTheSavedBytes(benchmark::State& state) {
    Workspace& ws = Ws();
    {
        IXMLDOMDocumentPtr doc;
        doc.CreateInstance(CLSID_DOMDocument40);
        doc->load(_variant_t(Utf8ToCp936(ws.doc).c_str()));
        doc->save(_variant_t(Utf8ToCp936(ws.out).c_str()));
    }
    std::string bytes = vornbench::ReadAll(ws.out);
    std::string tmp = ws.dir + "/plain.tmp", target = ws.dir + "/plain.xml";
    for (auto _ : state) {
        FILE* f = std::fopen(tmp.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fflush(f);
        fsync(fileno(f));
        std::fclose(f);
        std::rename(tmp.c_str(), target.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_PlainWriteOfTheSavedBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
