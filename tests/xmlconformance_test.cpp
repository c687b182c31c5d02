// The XML conformance cases of the shared reference data, read in place: no document that is not
// well-formed loads; every valid document loads unless it declares entities, which are refused.
#include <gtest/gtest.h>

#include <msxml.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Sorted because directory iteration has no defined order; the lists of failures then read the
// same on every run. Subfolders are not entered.
std::vector<std::string> XmlFiles(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.is_regular_file() && e.path().extension() == ".xml") files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Uses a new document for each file, so no root can be left over from an earlier load. The result
// of load is not looked at: the absence of a root is what counts as refused.
bool HasRootAfterLoad(const std::string& path) {
    IXMLDOMDocumentPtr doc;
    EXPECT_EQ(doc.CreateInstance(CLSID_DOMDocument40), S_OK);
    doc->load(_variant_t(static_cast<const char*>(vorntest::G(path))));
    return doc->GetdocumentElement() != nullptr;
}

// Whether the document declares an entity in its internal subset (the only subset ever read).
bool DeclaresEntities(const std::string& path) {
    return vorntest::ReadFile(path).find("<!ENTITY") != std::string::npos;
}

// An empty result means there is no reference data, and the tests then skip instead of failing.
std::string CasesDir(const char* sub) {
    std::string ref = vorntest::ReferenceDir();
    return ref.empty() ? std::string() : ref + "/xmltest/" + sub;
}

TEST(XmlConformance, NotWellFormedDocumentsHaveNoRoot) {
    std::string dir = CasesDir("not-wf/sa");
    if (dir.empty() || !fs::is_directory(dir)) GTEST_SKIP() << "reference data absent: ../shared/reference/xmltest";
    int refused = 0;
    std::vector<std::string> loaded;
    for (const std::string& f : XmlFiles(dir)) {
        // Names are collected rather than checked one by one, so a single failure lists all the
        // files concerned.
        if (HasRootAfterLoad(f)) {
            loaded.push_back(fs::path(f).filename().string());
        } else {
            ++refused;
        }
    }
    std::cout << "not-wf/sa: " << refused << " refused, " << loaded.size() << " loaded\n";
    RecordProperty("not_wf_refused", refused);
    EXPECT_TRUE(loaded.empty()) << "loaded: " << ::testing::PrintToString(loaded);
    // The exact count guards against an empty or partly copied folder, where the check above would
    // pass without having tested much.
    EXPECT_EQ(refused, 186);
}

TEST(XmlConformance, ValidDocumentsLoadUnlessTheyDeclareEntities) {
    std::string dir = CasesDir("valid/sa");
    if (dir.empty() || !fs::is_directory(dir)) GTEST_SKIP() << "reference data absent: ../shared/reference/xmltest";
    int loaded = 0, refusedForEntities = 0;
    std::vector<std::string> wrong;
    for (const std::string& f : XmlFiles(dir)) {
        bool entities = DeclaresEntities(f);
        bool root = HasRootAfterLoad(f);
        // Root and entities must differ. Equal values cover both errors: a document with entities
        // that loaded, and one without them that was refused.
        if (root == entities) wrong.push_back(fs::path(f).filename().string());
        if (root) ++loaded;
        if (!root && entities) ++refusedForEntities;
    }
    std::cout << "valid/sa: " << loaded << " loaded, " << refusedForEntities << " refused for entities\n";
    RecordProperty("valid_loaded", loaded);
    RecordProperty("valid_refused_for_entities", refusedForEntities);
    EXPECT_TRUE(wrong.empty()) << "unexpected result: " << ::testing::PrintToString(wrong);
    // With no wrong results these two counts add up to all 121 files, so a file missing from the
    // folder shows here.
    EXPECT_EQ(loaded, 96);
    EXPECT_EQ(refusedForEntities, 25);
}

}  // namespace
