// The open, the saves and the round trip once per document class: with the 4.0 class, and with it made
// unavailable so that the 3.0 class does the work. The documents are real ones, with Chinese element
// and attribute names: the sample of examples/ and every fixture of tests/fixtures/. Whatever the
// class, each opens with the result and the project it has with the 4.0 class, and saves and reopens
// unchanged.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FileOpsTestUtil.h"

namespace {

using namespace fileopstest;
using vorntest::G;

enum class DocumentClass { Dom40, Dom30 };

// What an open shows the host: its result, its messages and the project it leaves.
struct Outcome {
    int result = -1;
    std::vector<std::string> messages;
    ProjectView project;
    bool operator==(const Outcome& o) const {
        return result == o.result && messages == o.messages && project == o.project;
    }
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "result " << o.result << ", " << o.messages.size() << " message(s), project \"" << o.project.name << "\" with "
        << o.project.floors.size() << " floor fields";
}

// The same elements, attributes and values in the same order; the first difference is reported.
::testing::AssertionResult SameTree(const Node& a, const Node& b) {
    if (a.name != b.name || a.attrs != b.attrs || a.children.size() != b.children.size()) {
        return ::testing::AssertionFailure() << "element " << a.name << " differs from " << b.name;
    }
    for (size_t i = 0; i < a.children.size(); ++i) {
        ::testing::AssertionResult same = SameTree(a.children[i], b.children[i]);
        if (!same) return same << " in " << a.name;
    }
    return ::testing::AssertionSuccess();
}

// A document under test: its file name, where it comes from and the result of its open.
struct Document {
    std::string name;
    std::string source;
    int result;
};

std::string SamplePath() { return vorntest::FixturePath("../../examples/office-building.xml"); }

// The open's result for each fixture (refusing nothing for a missing history); a fixture added to the
// folder must be added here.
const std::map<std::string, int>& FixtureResults() {
    static const std::map<std::string, int> results = {
        {"bad_para_record.xml", 0}, {"basic.xml", 1},      {"bill_edition.xml", 0}, {"history_only.xml", 1},
        {"later_cad.xml", 3},       {"later_version.xml", 2}, {"no_history.xml", 1},  {"no_levels.xml", 1},
        {"no_projtype.xml", 1},     {"no_root.xml", 0},    {"not_wellformed.xml", 0},
    };
    return results;
}

// The sample and every document of tests/fixtures/.
std::vector<Document> Documents() {
    std::vector<Document> docs{{"office-building.xml", SamplePath(), 1}};
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(vorntest::Path(vorntest::FixturePath("")))) {
        std::string name = entry.path().filename().u8string();
        if (entry.path().extension() == ".xml") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        auto known = FixtureResults().find(name);
        EXPECT_NE(known, FixtureResults().end()) << "fixture " << name << " has no expected result here";
        docs.push_back({name, vorntest::FixturePath(name), known != FixtureResults().end() ? known->second : -1});
    }
    EXPECT_EQ(FixtureResults().size() + 1, docs.size());
    return docs;
}

class DocumentClassTest : public ProjectTest, public ::testing::WithParamInterface<DocumentClass> {
protected:
    // Only the class under test can be created from here on.
    void UseClassUnderTest() {
        SetComClassAvailable(CLSID_DOMDocument40, GetParam() == DocumentClass::Dom40);
        SetComClassAvailable(CLSID_DOMDocument30, true);
    }

    // Places doc in the project folder (with the sample's companion archive beside the sample) and
    // gives its path as the library takes it.
    CString Place(const Document& doc) {
        vorntest::WriteFile(dir.file(doc.name), vorntest::ReadFile(doc.source));
        if (doc.source == SamplePath()) {
            vorntest::WriteFile(dir.file("office-building.alqy"),
                                vorntest::ReadFile(vorntest::FixturePath("../../examples/office-building.alqy")));
        }
        return dir.gbk(doc.name);
    }

    // Opens path. The project's name is set to a placeholder first, so that an open which reads
    // nothing never shows the name of an earlier one.
    Outcome Open(const CString& path) {
        CFVornEngData::SetEngName(G("(未读)"));
        log.clear();
        Outcome o;
        o.result = CFVornEngData::OpenVornFile(path, false);
        o.messages = log.texts();
        o.project = ViewProject();
        log.clear();
        return o;
    }

    void ForgetReleasedDocuments() {
#ifndef _WIN32
        TakeSelectionLanguageTally();
#endif
    }

    // Every document object the library made and released since the last look asked for XPath. Only
    // the stand-in can tell; under Wine the outcomes show it (its 3.0 class finds no Chinese name in the
    // older pattern language).
    void ExpectOnlyXPathDocuments(const char* what) {
#ifndef _WIN32
        SelectionLanguageTally tally = TakeSelectionLanguageTally();
        EXPECT_EQ(0u, tally.xslPattern) << what;
        EXPECT_GT(tally.xpath, 0u) << what;
#else
        (void)what;
#endif
    }
};

TEST_P(DocumentClassTest, EveryDocumentOpensAsWithThe40Class) {
    for (const Document& doc : Documents()) {
        SCOPED_TRACE(doc.name);
        SetComClassAvailable(CLSID_DOMDocument40, true);
        Outcome with40 = Open(Place(doc));

        UseClassUnderTest();
        ForgetReleasedDocuments();
        Outcome withClass = Open(Place(doc));
        ExpectOnlyXPathDocuments("open");
        EXPECT_EQ(doc.result, withClass.result);
        EXPECT_EQ(with40, withClass);
    }
}

// Each document that opens is saved for the other edition and in place with the 4.0 class, then with the
// class under test, which writes the same documents. Each saved file, and those of the temporary save
// and the save for the own edition, reopens to the same project.
TEST_P(DocumentClassTest, EverySaveWritesTheSameAndReopensUnchanged) {
    for (const Document& doc : Documents()) {
        if (doc.result != 1) continue;
        SCOPED_TRACE(doc.name);
        SetComClassAvailable(CLSID_DOMDocument40, true);
        CString path = Place(doc);
        Open(path);
        ASSERT_TRUE(CFVornEngData::x_SaveVornFile(dir.gbk("bill.xml"), 1, G("CAD2010")));
        const Node billWith40 = LoadTree(dir.file("bill.xml"));
        CFVornEngData::SetEngName(CFVornEngData::GetEngName());
        ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
        const Node savedWith40 = LoadTree(dir.file(doc.name));

        UseClassUnderTest();
        path = Place(doc);
        const Outcome opened = Open(path);
        ASSERT_EQ(1, opened.result);

        ForgetReleasedDocuments();
        ASSERT_TRUE(CFVornEngData::x_SaveVornFile(dir.gbk("bill.xml"), 1, G("CAD2010")));
        ExpectOnlyXPathDocuments("save for the other edition");
        const Node bill = LoadTree(dir.file("bill.xml"));
        EXPECT_EQ("清单版", bill.Attr("ProjType"));
        EXPECT_TRUE(SameTree(billWith40, bill));

        // The plain save, twice, each reopened.
        for (int round = 0; round < 2; ++round) {
            CFVornEngData::SetEngName(G(opened.project.name));
            ForgetReleasedDocuments();
            ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
            ExpectOnlyXPathDocuments("plain save");
            if (round == 0) {
                EXPECT_TRUE(SameTree(savedWith40, LoadTree(dir.file(doc.name))));
            }
            EXPECT_EQ(opened, Open(path));
            ExpectOnlyXPathDocuments("open of the saved document");
        }

        // The temporary save: its copy opens to the same project without a name, the project's own
        // document (saved again) to the same project.
        ForgetReleasedDocuments();
        CFVornEngData::SaveAsTempVornFile(dir.gbk("temp.xml"));
        ExpectOnlyXPathDocuments("temporary save");
        Outcome unnamed = opened;
        unnamed.project.name.clear();
        EXPECT_EQ(unnamed, Open(dir.gbk("temp.xml")));
        EXPECT_EQ(opened, Open(path));

        // For the own edition on the same CAD platform.
        ForgetReleasedDocuments();
        ASSERT_TRUE(CFVornEngData::x_SaveVornFile(dir.gbk("own.xml"), 0, G("CAD2002")));
        ExpectOnlyXPathDocuments("save for the own edition");
        EXPECT_EQ(opened, Open(dir.gbk("own.xml")));
    }
}

INSTANTIATE_TEST_SUITE_P(ByClass, DocumentClassTest, ::testing::Values(DocumentClass::Dom40, DocumentClass::Dom30),
                         [](const ::testing::TestParamInfo<DocumentClass>& info) {
                             return std::string(info.param == DocumentClass::Dom40 ? "Class40" : "Class30");
                         });

}  // namespace
