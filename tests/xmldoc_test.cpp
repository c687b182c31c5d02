// Document access helpers: parser fallback, section selection, the visiting idioms, the base-name rule.
#include <gtest/gtest.h>

#include <msxml.h>

#include "DomFixtures.h"
#include "TestSupport.h"
#include "xmldoc/DocLayout.h"
#include "xmldoc/XmlDoc.h"
#include "xmldoc/XmlTexts.h"

using vorntest::G;
using vorntest::U;

namespace {

IXMLDOMDocumentPtr Parse(const char* utf8) {
    IXMLDOMDocumentPtr doc = CreateDomDocument();
    EXPECT_NE(doc, nullptr);
    EXPECT_EQ(doc->loadXML(_bstr_t(static_cast<const char*>(G(utf8)))), VARIANT_TRUE) << utf8;
    return doc;
}

}  // namespace

TEST(XmlDoc, ProjectBaseEndsAtTheFirstXml) {
    struct Case {
        const char* path;
        bool found;
        const char* base;
    } cases[] = {
        {"D:\\p\\a.xml", true, "D:\\p\\a"},
        {"D:\\p\\a.xml.xml", true, "D:\\p\\a"},
        {"D:\\p\\a.XML", false, ""},
        {"D:\\p\\a.xmlx", true, "D:\\p\\a"},
        {"工程\\办公楼.xml", true, "工程\\办公楼"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        CString base("stale");
        EXPECT_EQ(GetProjectBase(G(c.path), base), c.found) << c.path;
        EXPECT_EQ(U(base), c.base) << c.path;
    }
}

TEST(XmlDoc, DocumentFallsBackToTheOlderParserAndFailsWithoutEither) {
    vorntest::ParserClassesRestorer restore;
    SetComClassAvailable(CLSID_DOMDocument40, false);
    IXMLDOMDocumentPtr doc = CreateDomDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->loadXML(_bstr_t("<r a=\"1\"/>")), VARIANT_TRUE);
    SetComClassAvailable(CLSID_DOMDocument30, false);
    EXPECT_EQ(CreateDomDocument(), nullptr);
}

// Whichever class makes it, the document object has asked for XPath, so "//name" finds the document's
// Chinese names with either: the real 3.0 class starts with the older pattern language, in which Wine's
// finds none of them.
TEST(XmlDoc, DocumentOfEitherClassSelectsWithXPath) {
    vorntest::ParserClassesRestorer restore;
    for (bool with40 : {true, false}) {
        SCOPED_TRACE(with40 ? "4.0 class" : "3.0 class");
        SetComClassAvailable(CLSID_DOMDocument40, with40);
        IXMLDOMDocumentPtr doc = Parse("<工程数据 ProjName=\"楼\"><工程楼层><楼层/></工程楼层><版本记录/></工程数据>");
        IXMLDOMDocument2Ptr properties(doc);
        ASSERT_NE(properties, nullptr);
        EXPECT_EQ("XPath", U(ToMultiByte(_bstr_t(properties->getProperty(_bstr_t("SelectionLanguage"))))));
        for (const char* section : {kRootElement, kFloorSection, kVersionSection}) {
            EXPECT_NE(SelectSection(doc, section), nullptr) << U(section);
        }
    }
}

TEST(XmlDoc, SectionIsTheFirstOfItsNameFromAnyNode) {
    IXMLDOMDocumentPtr doc = Parse(
        "<工程数据><a><版本记录 n=\"1\"/></a><版本记录 n=\"2\"/><b>text</b></工程数据>");
    IXMLDOMElementPtr root = SelectSection(doc, kRootElement);
    ASSERT_NE(root, nullptr);
    for (IXMLDOMNodePtr from : {IXMLDOMNodePtr(doc), IXMLDOMNodePtr(root), IXMLDOMNodePtr(root->GetlastChild())}) {
        IXMLDOMElementPtr section = SelectSection(from, kVersionSection);
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(U(ToMultiByte(_bstr_t(section->getAttribute(_bstr_t("n"))))), "1");
    }
    EXPECT_EQ(SelectSection(doc, kFloorSection), nullptr);
}

TEST(XmlDoc, AttributesInDocumentOrderAndChildrenUntilTheFirstNonElement) {
    IXMLDOMDocumentPtr doc = Parse(
        "<s 乙=\"2\" 甲=\"&amp;1\">\n  <r1/>\n  <r2/>\n  <!-- stop -->\n  <r3/>\n</s>");
    IXMLDOMElementPtr s = doc->GetdocumentElement();
    std::vector<std::string> attrs, children;
    ForEachAttribute(s, [&](const CString& name, const CString& value) { attrs.push_back(U(name) + "=" + U(value)); });
    ForEachChildElement(s, [&](const IXMLDOMElementPtr& child) { children.push_back(U(ToMultiByte(child->GetnodeName()))); });
    EXPECT_EQ(attrs, (std::vector<std::string>{"乙=2", "甲=&1"}));
    EXPECT_EQ(children, (std::vector<std::string>{"r1", "r2"}));
}

TEST(XmlDoc, RootCarriesItsAttributesInOrder) {
    IXMLDOMDocumentPtr doc = CreateDomDocument();
    ASSERT_NE(doc, nullptr);
    IXMLDOMElementPtr root = WriteRootElement(doc, G("定额版"), G("办公楼"));
    AppendSection(root, CreateSection(doc, kDetailSection));
    std::vector<std::string> attrs;
    ForEachAttribute(doc->GetdocumentElement(), [&](const CString& name, const CString& value) {
        attrs.push_back(U(name) + "=" + U(value));
    });
    EXPECT_EQ(attrs, (std::vector<std::string>{"Version=12.9.0", "ProjType=定额版", "ProjName=办公楼"}));
    EXPECT_NE(SelectSection(doc, kDetailSection), nullptr);
}

// The wrapper methods raise a failing result as _com_error, on the stand-in and the real platform alike;
// results that only say "nothing" (a failed load, no such node) never raise.
TEST(XmlDoc, FailingCallsRaiseAndNothingFoundDoesNot) {
    vorntest::TempDir dir;
    IXMLDOMDocumentPtr doc = Parse("<工程数据 名称=\"x\"/>");
    try {
        doc->save(_variant_t(static_cast<const char*>(G(dir.path() + "/missing/p.xml"))));
        ADD_FAILURE() << "a save into a missing folder returned";
    } catch (const _com_error& e) {
        EXPECT_TRUE(FAILED(e.Error()));
    }
    EXPECT_FALSE(vorntest::FileExists(dir.file("missing")));

    EXPECT_EQ(doc->selectSingleNode(_bstr_t("//none")), nullptr);
    EXPECT_EQ(doc->GetdocumentElement()->getAttribute(_bstr_t("none")).vt, VT_NULL);
    IXMLDOMDocumentPtr other = CreateDomDocument();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->load(_variant_t(static_cast<const char*>(G(dir.path() + "/none.xml")))), VARIANT_FALSE);
    EXPECT_EQ(other->GetdocumentElement(), nullptr);
}

// The parse error of the document class in use (the stand-in's or the system's MSXML): failing after a
// failed load, with the line of the fault; clear after a load that succeeds.
TEST(XmlDoc, ParseErrorTellsWhyTheLastLoadFailed) {
    IXMLDOMDocumentPtr doc = CreateDomDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->loadXML(_bstr_t("<r>\n  <a x=\"1\">\n  </b>\n</r>")), VARIANT_FALSE);
    IXMLDOMParseErrorPtr e = doc->GetparseError();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(FAILED(e->GeterrorCode())) << e->GeterrorCode();
    // Wine's MSXML leaves the position of the fault at 0.
    if (!vorntest::UnderWine()) {
        EXPECT_EQ(e->Getline(), 3);
    }
    EXPECT_GT(e->Getreason().length(), 0u);

    vorntest::TempDir dir;
    EXPECT_EQ(doc->load(_variant_t(static_cast<const char*>(dir.gbk("missing.xml")))), VARIANT_FALSE);
    EXPECT_TRUE(FAILED(doc->GetparseError()->GeterrorCode()));

    EXPECT_EQ(doc->loadXML(_bstr_t("<r/>")), VARIANT_TRUE);
    EXPECT_EQ(doc->GetparseError()->GeterrorCode(), 0);
}

// The setter of an element's text attributes gives what SetTextAttribute gives, one call at a time:
// the same attributes in the same order (a name set again keeps its place), and the same failure and
// description for a name or a value the DOM refuses, after which the element is as it was.
TEST(XmlDoc, TextAttributeSetterSetsAndFailsAsSetTextAttribute) {
    const std::string longValue = std::string(300, 'a') + "值" + std::string(300, '&');
    struct Step {
        const char* name;
        std::string value;
    } steps[] = {{"a", "1"},       {"名称", "办公楼 A&B"}, {"b", ""},          {"a", "二"},
                 {"c", longValue}, {"1坏", "x"},         {"d", "x\x01y"},    {"e", "tab\tline\nend\r"},
                 {"名称", "<>\"'"}, {"", "x"},           {"f", "中\x02文"}, {"g", std::string(600, 'z')}};
    auto describe = [](const IXMLDOMElementPtr& e) {
        std::string out;
        ForEachAttribute(e, [&](const CString& name, const CString& value) { out += U(name) + "=" + U(value) + ";"; });
        return out;
    };
    IXMLDOMDocumentPtr doc = Parse("<r><x/><y/></r>");
    IXMLDOMElementPtr viaSetter = doc->selectSingleNode(_bstr_t("//x"));
    IXMLDOMElementPtr viaCall = doc->selectSingleNode(_bstr_t("//y"));
    TextAttributeSetter set(viaSetter);
    int failures = 0;
    for (const Step& s : steps) {
        const CString value = G(s.value.c_str());
        std::string expected, got;
        try {
            SetTextAttribute(viaCall, G(s.name), value);
        } catch (const _com_error& e) {
            expected = "failed " + std::to_string(e.Error()) + " " + U(CString(static_cast<const char*>(e.Description())));
            ++failures;
        }
        try {
            set.Set(G(s.name), value);
        } catch (const _com_error& e) {
            got = "failed " + std::to_string(e.Error()) + " " + U(CString(static_cast<const char*>(e.Description())));
        }
        EXPECT_EQ(got, expected) << s.name;
        EXPECT_EQ(describe(viaSetter), describe(viaCall)) << s.name;
    }
    if (!vorntest::UnderWine()) {
        EXPECT_EQ(failures, 4);  // the stand-in refuses the bad names and values
    }
    EXPECT_EQ(U(ToMultiByte(viaSetter->Getxml())).substr(2), U(ToMultiByte(viaCall->Getxml())).substr(2));
}
