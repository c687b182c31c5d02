// Shared by the suites of the open and the saves: a project folder with "vorninfo.ini", a fixed clock,
// fresh stand-in state, captured messages, and a reader that turns a saved document into a plain tree.
#pragma once

#include <TovrelControl.h>
#include <VornCalSData.h>
#include <VornProjData.h>
#include <comdef.h>
#include <gtest/gtest.h>
#include <msxml.h>
#include <platform_test.h>

#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "proj/EngProject.h"
#include "xmldoc/XmlDoc.h"

namespace fileopstest {

using vorntest::G;
using vorntest::U;

// The program's version text in the suites' "vorninfo.ini"; the fixtures' last records carry it with
// "CAD2002", so their opening refreshes the last record and adds none.
constexpr const char* kProgramVersion = "KA12.9.0";
// The fixed clock, as the version records write it.
constexpr const char* kStamp = "2024-5-17 14：3";

// One element of a saved document, as UTF-8.
struct Node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<Node> children;

    std::vector<std::string> ChildNames() const {
        std::vector<std::string> names;
        for (const Node& c : children) names.push_back(c.name);
        return names;
    }
    std::vector<std::string> AttrNames() const {
        std::vector<std::string> names;
        for (const auto& a : attrs) names.push_back(a.first);
        return names;
    }
    // The value of attribute name; "<absent>" when the element has none of that name.
    std::string Attr(const std::string& attrName) const {
        for (const auto& a : attrs)
            if (a.first == attrName) return a.second;
        return "<absent>";
    }
    const Node& Child(const std::string& childName) const {
        for (const Node& c : children)
            if (c.name == childName) return c;
        static const Node none{"<absent>", {}, {}};
        return none;
    }
};

inline Node ReadTree(const IXMLDOMElementPtr& element) {
    Node node;
    node.name = U(ToMultiByte(element->GetnodeName()));
    ForEachAttribute(element, [&node](const CString& name, const CString& value) {
        node.attrs.emplace_back(U(name), U(value));
    });
    ForEachChildElement(element, [&node](const IXMLDOMElementPtr& child) { node.children.push_back(ReadTree(child)); });
    return node;
}

// The root element of the document at utf8Path; a node named "<no root>" when the file has none.
inline Node LoadTree(const std::string& utf8Path) {
    CoInitialize(nullptr);
    Node tree{"<no root>", {}, {}};
    {
        IXMLDOMDocumentPtr doc = CreateDomDocument();
        if (doc != nullptr) {
            doc->load(_variant_t(static_cast<const char*>(G(utf8Path))));
            IXMLDOMElementPtr root = doc->GetdocumentElement();
            if (root != nullptr) tree = ReadTree(root);
        }
    }
    CoUninitialize();
    return tree;
}

inline std::vector<std::string> Ops(const std::vector<tovrel::Call>& calls) {
    std::vector<std::string> ops;
    for (const tovrel::Call& c : calls) ops.push_back(c.op);
    return ops;
}

inline std::vector<std::string> Args(const tovrel::Call& call) {
    std::vector<std::string> args;
    for (const CString& a : call.args) args.push_back(U(a));
    return args;
}

inline std::vector<std::string> Strings(void (*get)(CStringArray&)) {
    CStringArray out;
    get(out);
    return vorntest::ToVector(out);
}

// Everything the host can read back of the project.
struct ProjectView {
    std::string name;
    std::vector<std::string> settings, paras, floors;
    double outLevel, naturalLevel;
    bool operator==(const ProjectView& o) const {
        return name == o.name && settings == o.settings && paras == o.paras && floors == o.floors &&
               outLevel == o.outLevel && naturalLevel == o.naturalLevel;
    }
};

inline ProjectView ViewProject() {
    return ProjectView{U(CFVornEngData::GetEngName()), Strings(&CFVornEngData::GetSettingData),
                       Strings(&CFVornEngData::GetParaData), Strings(&CFVornEngData::GetFloorData),
                       CFVornFloorData::GetOutLevel(), CFVornFloorData::GetNatualLevel()};
}

class ProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        vorntest::WriteFile(dir.file("vorninfo.ini"), std::string("[plenkcal]\nUpVersion=") + kProgramVersion + "\n");
        ComPar.SetSysPath(G(dir.path()));
        SYSTEMTIME clock{2024, 5, 5, 17, 14, 3, 59, 0};
        SetLocalTimeOverride(&clock);
        tovrel::Reset();
        tovrel::SetComponents({CString("C1")});
    }

    void TearDown() override {
        SetComClassAvailable(CLSID_DOMDocument40, true);
        SetComClassAvailable(CLSID_DOMDocument30, true);
        SetLocalTimeOverride(nullptr);
        tovrel::Reset();
    }

    // A case that needs a project object nobody has touched starts from a new one, as in a process of
    // its own, whatever ran before it.
    static void FreshProject() { DiscardEngProject(); }

    // Copies tests/fixtures/name into the project folder as file as (default: the same name) and gives
    // its path as the library takes it.
    CString Fixture(const std::string& name, const std::string& as = "") {
        std::string bytes = vorntest::ReadFile(vorntest::FixturePath(name));
        EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
        std::string target = as.empty() ? name : as;
        vorntest::WriteFile(dir.file(target), bytes);
        return dir.gbk(target);
    }

    // Opens fixture name (as file as) and expects it to open; the calls and messages of the open are
    // cleared.
    CString OpenFixture(const std::string& name, const std::string& as = "") {
        CString path = Fixture(name, as);
        EXPECT_EQ(1, CFVornEngData::OpenVornFile(path, false)) << name;
        tovrel::ClearCalls();
        log.clear();
        return path;
    }

    std::string File(const std::string& name) const { return vorntest::ReadFile(dir.file(name)); }
    bool Exists(const std::string& name) const { return vorntest::FileExists(dir.file(name)); }

    vorntest::TempDir dir;
    vorntest::MessageLog log;
};

}  // namespace fileopstest
