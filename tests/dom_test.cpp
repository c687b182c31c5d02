// The DOM: attribute order, moving nodes between documents, "//name" selection, load rules (whitespace,
// encodings, entities, depth, broken input), name checks and the atomic, readable save.
#include <gtest/gtest.h>

#include <msxml.h>
#include <platform_test.h>
#include <vornfastdom.h>
#include <winapi.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

using vorntest::G;
using vorntest::TempDir;

namespace {

std::string Utf8(const _bstr_t& b) {
    const WCHAR* w = b;
    return w != nullptr ? Utf16ToUtf8(std::u16string(w, b.length())) : std::string();
}

_bstr_t B(const std::string& utf8) {
    std::u16string w = Utf8ToUtf16(utf8);
    return _bstr_t(w.c_str());
}

IXMLDOMDocumentPtr NewDocument() {
    IXMLDOMDocumentPtr doc;
    EXPECT_EQ(doc.CreateInstance(CLSID_DOMDocument40), S_OK);
    return doc;
}

IXMLDOMDocumentPtr Parse(const std::string& utf8) {
    IXMLDOMDocumentPtr doc = NewDocument();
    doc->loadXML(B(utf8));
    return doc;
}

bool Load(const IXMLDOMDocumentPtr& doc, const std::string& utf8Path) {
    VARIANT_BOOL ok = doc->load(_variant_t(static_cast<const char*>(G(utf8Path))));
    return ok == VARIANT_TRUE;
}

void Save(const IXMLDOMDocumentPtr& doc, const std::string& utf8Path) {
    doc->save(_variant_t(static_cast<const char*>(G(utf8Path))));
}

// name=value of each attribute, in the map's order.
std::vector<std::string> Attributes(const IXMLDOMNodePtr& node) {
    std::vector<std::string> out;
    IXMLDOMNamedNodeMapPtr map = node->Getattributes();
    for (long i = 0; i < map->Getlength(); ++i) {
        IXMLDOMNodePtr a = map->Getitem(i);
        out.push_back(Utf8(a->GetnodeName()) + "=" + Utf8(_bstr_t(a->GetnodeTypedValue())));
    }
    return out;
}

// Node names of the children of node.
std::vector<std::string> Children(const IXMLDOMNodePtr& node) {
    std::vector<std::string> out;
    for (IXMLDOMNodePtr c = node->GetfirstChild(); c != nullptr; c = c->GetnextSibling()) {
        out.push_back(Utf8(c->GetnodeName()));
    }
    return out;
}

std::vector<std::string> FolderEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// ---- the private interface ----------------------------------------------------------------------------

// Each child element as "tag(count) name=value ..." in UTF-8, with the keys of its texts.
struct Visited {
    std::vector<std::string> elements;
    std::vector<const void*> keys;
    unsigned limit = 2;  // the visit's attrLimit
    int stopAfter = -1;  // S_FALSE after that many
    HRESULT failWith = S_OK;
};

HRESULT VisitOne(void* context, const VornElementView& e) {
    Visited& v = *static_cast<Visited*>(context);
    if (v.failWith != S_OK) return v.failWith;
    std::string text = vorntest::U(std::string(e.tag.text, e.tag.length).c_str()) + "(" + std::to_string(e.attrCount) + ")";
    v.keys.push_back(e.tag.key);
    for (unsigned i = 0; i < std::min(e.attrCount, v.limit); ++i) {
        text += " " + vorntest::U(std::string(e.attrs[2 * i].text, e.attrs[2 * i].length).c_str()) + "=" +
                vorntest::U(std::string(e.attrs[2 * i + 1].text, e.attrs[2 * i + 1].length).c_str());
        v.keys.push_back(e.attrs[2 * i].key);
        EXPECT_EQ(e.attrs[2 * i + 1].key, nullptr);
    }
    v.elements.push_back(text);
    return static_cast<int>(v.elements.size()) == v.stopAfter ? S_FALSE : S_OK;
}

TEST(DomPrivateInterface, VisitGivesCodePageViewsUpToTheFirstOtherChildAndChangesNothing) {
    IXMLDOMDocumentPtr doc = Parse(
        "<r><中 名='值' b='一二' c='2'/><x/><中 名='a\xE0\xB8\x81" "b'/><long n='" + std::string(300, '9') +
        "'/><!--c--><after a='1'/></r>");
    IXMLDOMElementPtr root = doc->GetdocumentElement();
    const _bstr_t before = doc->Getxml();
    IVornFastElement* fast = nullptr;
    ASSERT_EQ(root->QueryInterface(IID_IVornFastElement, reinterpret_cast<void**>(&fast)), S_OK);

    Visited v;
    ASSERT_EQ(fast->VisitChildElements(2, &VisitOne, &v), S_OK);
    EXPECT_EQ(v.elements, (std::vector<std::string>{"中(3) 名=值 b=一二", "x(0)", "中(1) 名=a?b",
                                                    "long(1) n=" + std::string(300, '9')}));
    // The same name has the same key: the tags 中, the attributes 名.
    EXPECT_EQ(v.keys[0], v.keys[4]);
    EXPECT_EQ(v.keys[1], v.keys[5]);
    EXPECT_NE(v.keys[0], v.keys[1]);

    Visited stopped;
    stopped.stopAfter = 2;
    stopped.limit = 0;
    EXPECT_EQ(fast->VisitChildElements(0, &VisitOne, &stopped), S_OK);
    EXPECT_EQ(stopped.elements, (std::vector<std::string>{"中(3)", "x(0)"}));
    Visited failing;
    failing.failWith = E_POINTER;
    EXPECT_EQ(fast->VisitChildElements(1, &VisitOne, &failing), E_POINTER);
    EXPECT_EQ(fast->VisitChildElements(1, nullptr, &failing), E_INVALIDARG);
    EXPECT_EQ(std::string(static_cast<const char*>(doc->Getxml())), static_cast<const char*>(before));

    // The tear-off answers for its element; the element outlives the document's other holders.
    IXMLDOMElement* again = nullptr;
    ASSERT_EQ(fast->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_TRUE(again == root.GetInterfacePtr());
    again->Release();
    fast->Release();

    // Hidden, it is refused as the system's DOM refuses it.
    SetPrivateDomInterfaceHidden(true);
    fast = reinterpret_cast<IVornFastElement*>(1);
    EXPECT_EQ(root->QueryInterface(IID_IVornFastElement, reinterpret_cast<void**>(&fast)), E_NOINTERFACE);
    EXPECT_EQ(fast, nullptr);
    SetPrivateDomInterfaceHidden(false);
    IXMLDOMDocument* asDocument = doc.GetInterfacePtr();
    EXPECT_EQ(asDocument->QueryInterface(IID_IVornFastElement, reinterpret_cast<void**>(&fast)), E_NOINTERFACE);
}

// ---- attributes ----------------------------------------------------------------------------------------

TEST(DomAttributes, DocumentOrderAndReplacementInPlace) {
    IXMLDOMDocumentPtr doc = Parse("<r z='1' a='2' m='3'/>");
    IXMLDOMElementPtr root = doc->GetdocumentElement();
    EXPECT_EQ(Attributes(root), (std::vector<std::string>{"z=1", "a=2", "m=3"}));
    root->setAttribute(_bstr_t("a"), _variant_t("new"));
    root->setAttribute(_bstr_t("b"), _variant_t(4.5));
    root->setAttribute(_bstr_t("z"), _variant_t(7));
    EXPECT_EQ(Attributes(root), (std::vector<std::string>{"z=7", "a=new", "m=3", "b=4.5"}));

    IXMLDOMNodePtr a = root->Getattributes()->Getitem(1);
    _variant_t typed = a->GetnodeTypedValue();
    EXPECT_EQ(typed.vt, VT_BSTR);
    EXPECT_EQ(a->GetnodeType(), NODE_ATTRIBUTE);
    EXPECT_TRUE(root->Getattributes()->Getitem(4) == nullptr);
    EXPECT_EQ(root->getAttribute(_bstr_t("missing")).vt, VT_NULL);
    EXPECT_EQ(Utf8(_bstr_t(root->getAttribute(_bstr_t("m")))), "3");
}

// Values are kept inside the attribute up to a length and on the heap beyond it; every length around
// the boundary, parsed and set over one another in both directions, reads back and saves whole.
TEST(DomAttributes, ValuesOfEveryLengthAroundTheInlineLimitReadBackWhole) {
    const std::vector<std::string> values = {"",
                                             "1",
                                             std::string(14, 'a'),
                                             std::string(15, 'b'),
                                             std::string(16, 'c'),
                                             std::string(17, 'd'),
                                             std::string(40, 'e'),
                                             "长值文本长值文本"};  // 24 bytes of UTF-8
    for (const std::string& parsed : values) {
        IXMLDOMDocumentPtr doc = Parse("<r v='" + parsed + "'/>");
        IXMLDOMElementPtr root = doc->GetdocumentElement();
        EXPECT_EQ(Attributes(root), (std::vector<std::string>{"v=" + parsed}));
        for (const std::string& set : values) {
            root->setAttribute(_bstr_t("v"), _variant_t(static_cast<const char*>(G(set))));
            EXPECT_EQ(Utf8(_bstr_t(root->getAttribute(_bstr_t("v")))), set);
        }
        EXPECT_EQ(Utf8(doc->Getxml()), "<r v=\"" + values.back() + "\"/>\r\n");
    }
}

// Past a few attributes an element finds names through an index. Through appends that outgrow it,
// replacements, lookups of names the element lacks, a move to another document (whose names replace
// the element's) and a save, the element must hold what a plain list in document order holds.
TEST(DomAttributes, ManyAttributesFoundReplacedInPlaceAndKeptInOrder) {
    using Model = std::vector<std::pair<std::string, std::string>>;
    auto expectHolds = [](const IXMLDOMElementPtr& e, const Model& model, const char* step) {
        SCOPED_TRACE(step);
        std::vector<std::string> expected;
        for (const auto& [name, value] : model) expected.push_back(name + "=" + value);
        EXPECT_EQ(Attributes(e), expected);
        for (const auto& [name, value] : model) {
            _variant_t v = e->getAttribute(B(name));
            ASSERT_EQ(v.vt, VT_BSTR) << name;
            EXPECT_EQ(Utf8(_bstr_t(v)), value) << name;
        }
        // Names the document knows from other elements, but this one lacks.
        EXPECT_EQ(_variant_t(e->getAttribute(_bstr_t("absent"))).vt, VT_NULL);
        EXPECT_EQ(_variant_t(e->getAttribute(B("设置x"))).vt, VT_NULL);
    };
    auto nameOf = [](int i) { return (i % 3 == 0 ? "设置" : "k") + std::to_string(i); };
    auto set = [&](const IXMLDOMElementPtr& e, Model& model, int i, const std::string& value) {
        e->setAttribute(B(nameOf(i)), _variant_t(static_cast<const char*>(G(value))));
        for (auto& entry : model) {
            if (entry.first == nameOf(i)) {
                entry.second = value;
                return;
            }
        }
        model.emplace_back(nameOf(i), value);
    };

    // Made one attribute at a time, looked up at every count: the index starts past the first few.
    {
        IXMLDOMDocumentPtr scratch = Parse("<o absent='1' 设置x='2'/>");
        IXMLDOMElementPtr e = scratch->createElement(_bstr_t("e"));
        Model small;
        for (int i = 0; i < 40; ++i) {
            set(e, small, i, "s" + std::to_string(i));
            set(e, small, i / 2, "t" + std::to_string(i));
            expectHolds(e, small, "one at a time");
        }
    }

    constexpr int kParsed = 700;
    Model model;
    std::string text = "<r";
    for (int i = 0; i < kParsed; ++i) {
        model.emplace_back(nameOf(i), "v" + std::to_string(i));
        text += " " + nameOf(i) + "='v" + std::to_string(i) + "'";
    }
    text += "><o absent='1' 设置x='2'/></r>";
    IXMLDOMDocumentPtr doc = Parse(text);
    IXMLDOMElementPtr root = doc->GetdocumentElement();
    expectHolds(root, model, "parsed");

    // New names between replacements of old ones, growing the index several times.
    for (int i = kParsed; i < 4 * kParsed; ++i) {
        set(root, model, i, "n" + std::to_string(i));
        if (i % 5 == 0) set(root, model, i / 5 * 3, "r" + std::to_string(i));
    }
    expectHolds(root, model, "appended and replaced");

    IXMLDOMDocumentPtr other = Parse("<p><absent/><o 设置x='3'/></p>");
    other->GetdocumentElement()->appendChild(root);
    doc = nullptr;  // the names the element had go with their document
    for (int i = 0; i < 5 * kParsed; i += 11) set(root, model, i, "m" + std::to_string(i));
    expectHolds(root, model, "moved to another document");

    TempDir dir;
    Save(other, dir.file("many.xml"));
    IXMLDOMDocumentPtr back = NewDocument();
    ASSERT_TRUE(Load(back, dir.file("many.xml")));
    IXMLDOMElementPtr reread = back->GetdocumentElement()->GetlastChild();
    expectHolds(reread, model, "saved and loaded");
}

TEST(DomAttributes, CharacterOutsideCodePageReadsBackAsQuestionMark) {
    TempDir dir;
    vorntest::WriteFile(dir.file("t.xml"), "<r v=\"a\xE0\xB8\x81" "b\xE4\xB8\xAD\"/>");  // a, U+0E01, b, U+4E2D
    IXMLDOMDocumentPtr doc = NewDocument();
    ASSERT_TRUE(Load(doc, dir.file("t.xml")));
    _bstr_t v(doc->GetdocumentElement()->Getattributes()->Getitem(0)->GetnodeTypedValue());
    EXPECT_EQ(vorntest::U(static_cast<const char*>(v)), "a?b中");
}

TEST(DomAttributes, InvalidNamesRaiseAndTheSavedFileLoadsBack) {
    IXMLDOMDocumentPtr doc = NewDocument();
    IXMLDOMElementPtr root = doc->createElement(B("工程数据"));
    doc->appendChild(root);
    for (const char* bad : {"", "1a", "a b", "-x", "a\tb", "x>", "a：b", "、", "a=\"1\"", "r x='1'"}) {
        try {
            doc->createElement(B(bad));
            ADD_FAILURE() << "createElement accepted " << bad;
        } catch (const _com_error& e) {
            EXPECT_EQ(e.Error(), E_FAIL) << bad;
            EXPECT_FALSE(!e.Description()) << bad;
        }
        try {
            root->setAttribute(B(bad), _variant_t("v"));
            ADD_FAILURE() << "setAttribute accepted " << bad;
        } catch (const _com_error& e) {
            EXPECT_EQ(e.Error(), E_FAIL) << bad;
        }
    }
    // A value XML cannot hold is refused as well.
    for (const char16_t* badValue : {u"a\x01", u"\xD800x", u"x\xDC00", u"\xFFFF"}) {
        EXPECT_THROW(root->setAttribute(_bstr_t("ok"), _variant_t(badValue)), _com_error);
    }
    for (const char* good : {"层高", "_x", "x.y", "a:b", "楼层1", "名-称"}) {
        EXPECT_NO_THROW(root->appendChild(doc->createElement(B(good)))) << good;
        EXPECT_NO_THROW(root->setAttribute(B(good), _variant_t("v"))) << good;
    }
    TempDir dir;
    Save(doc, dir.file("names.xml"));
    IXMLDOMDocumentPtr back = NewDocument();
    ASSERT_TRUE(Load(back, dir.file("names.xml")));
    EXPECT_EQ(Children(back->GetdocumentElement()),
              (std::vector<std::string>{"层高", "_x", "x.y", "a:b", "楼层1", "名-称"}));
    EXPECT_EQ(Attributes(back->GetdocumentElement()).size(), 6u);
}

// ---- tree -----------------------------------------------------------------------------------------------

TEST(DomTree, ElementFromAnotherDocumentMovesWithAttributesAndChildren) {
    IXMLDOMDocumentPtr project = Parse("<p><x/></p>");
    IXMLDOMElementPtr section;
    {
        IXMLDOMDocumentPtr scratch = NewDocument();
        section = scratch->createElement(B("工程楼层"));
        section->setAttribute(B("名称"), _variant_t("1"));
        IXMLDOMElementPtr floor = scratch->createElement(_bstr_t("floor"));
        floor->setAttribute(_bstr_t("h"), _variant_t(3.6));
        section->appendChild(floor);
        scratch->appendChild(section);
        project->GetdocumentElement()->appendChild(section);
        EXPECT_TRUE(scratch->GetdocumentElement() == nullptr);  // it left the scratch document
        EXPECT_TRUE(scratch->selectSingleNode(_bstr_t("//floor")) == nullptr);
    }  // the scratch document is gone; the moved nodes stay
    IXMLDOMNodePtr found = project->selectSingleNode(_bstr_t("//floor"));
    ASSERT_TRUE(found != nullptr);
    EXPECT_EQ(Attributes(found), (std::vector<std::string>{"h=3.6"}));
    EXPECT_EQ(Children(project->GetdocumentElement()), (std::vector<std::string>{"x", "工程楼层"}));
    EXPECT_TRUE(section->GetparentNode() == IXMLDOMNodePtr(project->GetdocumentElement()));
    EXPECT_EQ(Utf8(project->Getxml()), "<p>\r\n\t<x/>\r\n\t<工程楼层 名称=\"1\">\r\n\t\t<floor h=\"3.6\"/>\r\n\t</工程楼层>\r\n</p>\r\n");

    // Releasing the document first leaves the held element usable and detached.
    project = nullptr;
    EXPECT_TRUE(section->GetparentNode() == nullptr);
    EXPECT_EQ(Children(section), (std::vector<std::string>{"floor"}));
}

// A subtree of many elements and attribute names moves whole, its names intact, and leaves nothing
// of itself in the document it came from.
TEST(DomTree, LargeSubtreeMovesWithEveryName) {
    IXMLDOMDocumentPtr project = Parse("<p/>");
    std::string expected = "<p>\r\n\t<组>\r\n";
    IXMLDOMElementPtr group;
    {
        IXMLDOMDocumentPtr scratch = NewDocument();
        group = scratch->createElement(B("组"));
        for (int i = 0; i < 40; ++i) {
            const std::string tag = "参数" + std::to_string(i);
            IXMLDOMElementPtr record = scratch->createElement(B(tag));
            record->setAttribute(B("值"), _variant_t(static_cast<const char*>(G(std::to_string(i)))));
            record->setAttribute(B("属性" + std::to_string(i % 7)), _variant_t("x"));
            group->appendChild(record);
            expected += "\t\t<" + tag + " 值=\"" + std::to_string(i) + "\" 属性" + std::to_string(i % 7) + "=\"x\"/>\r\n";
        }
    }
    project->GetdocumentElement()->appendChild(group);
    expected += "\t</组>\r\n</p>\r\n";
    EXPECT_EQ(Utf8(project->Getxml()), expected);
    IXMLDOMElementPtr last = project->selectSingleNode(static_cast<const char*>(G("//参数39")));
    ASSERT_TRUE(last != nullptr);
    EXPECT_EQ(Utf8(_bstr_t(last->getAttribute(B("属性4")))), "x");
}

// The names a document knew are of no account in a later document: nothing is found by them, and a
// name once refused is refused again.
TEST(DomTree, NamesOfAFormerDocumentFindNothing) {
    {
        IXMLDOMDocumentPtr first = Parse("<a x='1'><b y='2'/></a>");
        ASSERT_TRUE(first->selectSingleNode(_bstr_t("//b")) != nullptr);
        EXPECT_THROW(first->createElement(B("a b")), _com_error);
    }
    IXMLDOMDocumentPtr next = NewDocument();
    EXPECT_TRUE(next->selectSingleNode(_bstr_t("//b")) == nullptr);
    IXMLDOMElementPtr c = next->createElement(_bstr_t("c"));
    next->appendChild(c);
    EXPECT_TRUE(next->selectSingleNode(_bstr_t("//a")) == nullptr);
    EXPECT_EQ(_variant_t(c->getAttribute(_bstr_t("x"))).vt, VT_NULL);
    EXPECT_THROW(next->createElement(B("a b")), _com_error);
    EXPECT_THROW(c->setAttribute(B("a b"), _variant_t("v")), _com_error);
    EXPECT_EQ(Utf8(next->Getxml()), "<c/>\r\n");
}

// Documents, attribute maps and attribute nodes made and dropped on threads of their own: what a thread
// keeps for reuse goes when it ends (the leak checker of the sanitizer build watches this).
TEST(DomTree, ThreadsThatEndGiveBackWhatTheyKept) {
    IXMLDOMElementPtr survivor;
    std::thread worker([&survivor] {
        CoInitialize(nullptr);  // a thread creates documents only with COM initialised
        for (int i = 0; i < 3; ++i) {
            IXMLDOMDocumentPtr doc = NewDocument();
            doc->loadXML(_bstr_t("<r a='1' b='2'><s/></r>"));
            IXMLDOMNamedNodeMapPtr map = doc->GetdocumentElement()->Getattributes();
            EXPECT_EQ(Utf8(_bstr_t(map->Getitem(1)->GetnodeTypedValue())), "2");
            survivor = doc->createElement(_bstr_t("kept"));
            survivor->setAttribute(_bstr_t("n"), _variant_t(static_cast<long>(i)));
        }
        CoUninitialize();
    });
    worker.join();
    EXPECT_EQ(Utf8(survivor->Getxml()), "<kept n=\"2\"/>");
}

// Every order of removing the children of a parent, with appends in between, leaves the child links
// whole: the children in order, and the last child.
TEST(DomTree, ChildLinksStayWholeThroughRemovalsAnywhere) {
    std::vector<int> order = {0, 1, 2, 3};
    do {
        IXMLDOMDocumentPtr doc = Parse("<r><a/><b/><c/><d/></r>");
        IXMLDOMNodePtr root = doc->GetdocumentElement();
        std::vector<IXMLDOMNodePtr> nodes;
        for (IXMLDOMNodePtr c = root->GetfirstChild(); c != nullptr; c = c->GetnextSibling()) nodes.push_back(c);
        std::vector<std::string> expected = {"a", "b", "c", "d"};
        for (int i : order) {
            const std::string name = Utf8(nodes[i]->GetnodeName());
            root->removeChild(nodes[i]);
            expected.erase(std::find(expected.begin(), expected.end(), name));
            EXPECT_EQ(Children(root), expected);
            IXMLDOMNodePtr last = root->GetlastChild();
            EXPECT_EQ(last == nullptr ? std::string() : Utf8(last->GetnodeName()), expected.empty() ? "" : expected.back());
        }
        root->appendChild(nodes[order[0]]);
        root->appendChild(doc->createElement(_bstr_t("e")));
        EXPECT_EQ(Children(root), (std::vector<std::string>{Utf8(nodes[order[0]]->GetnodeName()), "e"}));
        EXPECT_EQ(Utf8(root->GetlastChild()->GetnodeName()), "e");
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(DomTree, AppendRulesThatKeepTheTreeATree) {
    IXMLDOMDocumentPtr doc = Parse("<r><a n='1'><b/></a></r>");
    IXMLDOMNodePtr a = doc->selectSingleNode(_bstr_t("//a"));
    IXMLDOMNodePtr b = doc->selectSingleNode(_bstr_t("//b"));
    EXPECT_THROW(b->appendChild(a), _com_error);  // an ancestor
    EXPECT_THROW(a->appendChild(a), _com_error);
    EXPECT_THROW(doc->appendChild(doc->createElement(_bstr_t("second"))), _com_error);  // one root only
    EXPECT_THROW(a->appendChild(IXMLDOMNodePtr(doc)), _com_error);
    EXPECT_THROW(a->appendChild(nullptr), _com_error);
    EXPECT_THROW(a->appendChild(a->Getattributes()->Getitem(0)), _com_error);  // an attribute node
    // Appending a node that is already a child moves it to the end.
    IXMLDOMNodePtr root = doc->GetdocumentElement();
    root->appendChild(doc->createElement(_bstr_t("c")));
    root->appendChild(a);
    EXPECT_EQ(Children(root), (std::vector<std::string>{"c", "a"}));
    root->removeChild(a);
    EXPECT_EQ(Children(root), (std::vector<std::string>{"c"}));
    EXPECT_TRUE(doc->selectSingleNode(_bstr_t("//b")) == nullptr);
    EXPECT_THROW(root->removeChild(a), _com_error);
}

// Searches answer from an index of the document's first elements by name; every change of the tree
// in between must show in the next answer.
TEST(DomSelect, SearchesFollowEveryChangeOfTheTree) {
    IXMLDOMDocumentPtr doc = Parse("<r><a><b id='1'/></a><b id='2'/></r>");
    using Ids = std::vector<std::string>;
    auto found = [](const IXMLDOMNodePtr& n) { return n == nullptr ? Ids{} : Attributes(n); };
    auto first = [&](const char* name) { return found(doc->selectSingleNode(_bstr_t(name))); };
    IXMLDOMNodePtr root = doc->GetdocumentElement();
    EXPECT_EQ(first("//b"), (Ids{"id=1"}));
    root->removeChild(root->GetfirstChild());  // the a holding b 1
    EXPECT_EQ(first("//b"), (Ids{"id=2"}));
    IXMLDOMElementPtr added = doc->createElement(_bstr_t("b"));
    added->setAttribute(_bstr_t("id"), _variant_t("3"));
    root->appendChild(added);
    EXPECT_EQ(first("//b"), (Ids{"id=2"}));  // still the first in document order
    root->removeChild(root->GetfirstChild());
    EXPECT_EQ(first("//b"), (Ids{"id=3"}));

    IXMLDOMDocumentPtr other = Parse("<o><c id='4'><b id='5'/></c></o>");
    EXPECT_EQ(first("//c"), Ids{});
    IXMLDOMNodePtr c = other->GetdocumentElement()->GetfirstChild();
    root->appendChild(c);  // moves in, b 5 after b 3
    EXPECT_EQ(first("//c"), (Ids{"id=4"}));
    EXPECT_EQ(found(other->selectSingleNode(_bstr_t("//c"))), Ids{});
    root->removeChild(root->GetfirstChild());
    EXPECT_EQ(first("//b"), (Ids{"id=5"}));

    VARIANT_BOOL ok = doc->loadXML(_bstr_t("<r><x><b id='6'/></x></r>"));
    ASSERT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(first("//b"), (Ids{"id=6"}));
    EXPECT_EQ(first("//c"), Ids{});
    // A load that fails after its first elements leaves nothing to find, and the next load finds anew.
    EXPECT_EQ(doc->loadXML(_bstr_t("<r><b id='7'/><c id='8'/><")), VARIANT_FALSE);
    EXPECT_EQ(first("//b"), Ids{});
    EXPECT_EQ(first("//c"), Ids{});
    ASSERT_EQ(doc->loadXML(_bstr_t("<c id='9'><b id='10'/></c>")), VARIANT_TRUE);
    EXPECT_EQ(first("//b"), (Ids{"id=10"}));
    EXPECT_EQ(first("//c"), (Ids{"id=9"}));
}

TEST(DomSelect, FirstElementOfThatNameInDocumentOrderFromAnyNode) {
    IXMLDOMDocumentPtr doc = Parse("<r><a id='1'><k><b id='2'/></k></a><b id='3'/><版本记录 id='4'/></r>");
    IXMLDOMNodePtr deepest = doc->selectSingleNode(_bstr_t("//b"));
    ASSERT_TRUE(deepest != nullptr);
    IXMLDOMNodePtr last = doc->GetdocumentElement()->GetlastChild();
    IXMLDOMNodePtr attr = last->Getattributes()->Getitem(0);
    const IXMLDOMNodePtr from[] = {doc, doc->GetdocumentElement(), deepest, last, attr};
    for (const IXMLDOMNodePtr& n : from) {
        EXPECT_EQ(Attributes(n->selectSingleNode(_bstr_t("//b"))), (std::vector<std::string>{"id=2"}));
        EXPECT_EQ(Attributes(n->selectSingleNode(static_cast<const char*>(G("//版本记录")))),
                  (std::vector<std::string>{"id=4"}));
        EXPECT_TRUE(n->selectSingleNode(_bstr_t("//missing")) == nullptr);
    }
    for (const char* unsupported : {"/r/a", "//a/b", "//*", "b", "//", "//b[1]", ""}) {
        try {
            doc->selectSingleNode(_bstr_t(unsupported));
            ADD_FAILURE() << unsupported;
        } catch (const _com_error& e) {
            EXPECT_EQ(e.Error(), E_FAIL) << unsupported;
        }
    }
}

// ---- load -----------------------------------------------------------------------------------------------

// The selection language, the one property the stand-in knows: the 3.0 class starts with the older
// pattern language and may switch to XPath once, never back; the 4.0 class knows XPath alone; names and
// values compare exactly, and anything else is refused. "//name" answers the same either way, and each
// document is counted by the language it had when it went.
TEST(DomProperties, SelectionLanguageByClass) {
    struct Step {
        const char* name;
        _variant_t value;
        HRESULT result;
    };
    const _variant_t xpath("XPath"), pattern("XSLPattern");
    const struct {
        const CLSID* clsid;
        const char* initial;
        std::vector<Step> steps;
        const char* final;
    } cases[] = {
        {&CLSID_DOMDocument30, "XSLPattern",
         {{"SelectionLanguage", pattern, S_OK},
          {"SelectionLanguage", _variant_t("xpath"), E_FAIL},
          {"SelectionLanguage", _variant_t(" XPath"), E_FAIL},
          {"SelectionLanguage", _variant_t(1L), E_FAIL},
          {"selectionlanguage", xpath, E_FAIL},
          {"SelectionNamespaces", _variant_t("xmlns:a='urn:a'"), E_FAIL},
          {"SelectionLanguage", xpath, S_OK},
          {"SelectionLanguage", xpath, S_OK},
          {"SelectionLanguage", pattern, E_FAIL}},
         "XPath"},
        {&CLSID_DOMDocument40, "XPath",
         {{"SelectionLanguage", pattern, E_FAIL}, {"SelectionLanguage", xpath, S_OK}},
         "XPath"},
        {&CLSID_DOMDocument30, "XSLPattern", {}, "XSLPattern"},
    };
    TakeSelectionLanguageTally();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.initial);
        {
            IXMLDOMDocument2Ptr doc;
            ASSERT_EQ(doc.CreateInstance(*c.clsid), S_OK);
            ASSERT_EQ(doc->loadXML(B("<工程数据><版本记录/></工程数据>")), VARIANT_TRUE);
            EXPECT_EQ(Utf8(_bstr_t(doc->getProperty(B("SelectionLanguage")))), c.initial);
            for (const Step& step : c.steps) {
                EXPECT_EQ(doc->raw_setProperty(B(step.name).GetBSTR(), step.value), step.result)
                    << step.name << " = " << Utf8(_bstr_t(step.value));
                EXPECT_NE(doc->selectSingleNode(B("//版本记录")), nullptr);
            }
            EXPECT_EQ(Utf8(_bstr_t(doc->getProperty(B("SelectionLanguage")))), c.final);
            VARIANT out;
            EXPECT_EQ(doc->raw_getProperty(B("SelectionNamespaces").GetBSTR(), &out), E_FAIL);
            EXPECT_EQ(out.vt, VT_EMPTY);
        }
        SelectionLanguageTally tally = TakeSelectionLanguageTally();
        EXPECT_EQ(tally.xpath, std::string(c.final) == "XPath" ? 1u : 0u);
        EXPECT_EQ(tally.xslPattern, std::string(c.final) == "XPath" ? 0u : 1u);
    }
}

TEST(DomLoad, WhitespaceOnlyTextDroppedCommentsAndTextKept) {
    IXMLDOMDocumentPtr doc = Parse("<r>\r\n\t<a/>\n  <!-- note -->\n  <b> x &amp; y </b>\n<c><![CDATA[  ]]></c>\n</r>");
    IXMLDOMElementPtr root = doc->GetdocumentElement();
    ASSERT_TRUE(root != nullptr);
    EXPECT_EQ(Children(root), (std::vector<std::string>{"a", "#comment", "b", "c"}));
    IXMLDOMNodePtr comment = root->GetfirstChild()->GetnextSibling();
    EXPECT_EQ(comment->GetnodeType(), NODE_COMMENT);
    EXPECT_EQ(Utf8(comment->Gettext()), " note ");
    EXPECT_EQ(Utf8(doc->selectSingleNode(_bstr_t("//b"))->Gettext()), " x & y ");
    EXPECT_EQ(Children(doc->selectSingleNode(_bstr_t("//c"))), (std::vector<std::string>{"#cdata-section"}));
}

TEST(DomLoad, DeclaredEncodings) {
    const std::string name = "工程数据", value = "中文€";  // code page 936 writes the euro sign as 0x80
    auto doc = [&](const char* declared, const std::string& v) {
        return std::string("<?xml version=\"1.0\" encoding=\"") + declared + "\"?><" + name + " v=\"" + v + "\"/>";
    };
    std::u16string wide = Utf8ToUtf16("<" + name + " v=\"" + value + "\"/>");
    std::string le("\xFF\xFE", 2), be("\xFE\xFF", 2);
    for (char16_t c : wide) {
        le += static_cast<char>(c & 0xFF);
        le += static_cast<char>(c >> 8);
        be += static_cast<char>(c >> 8);
        be += static_cast<char>(c & 0xFF);
    }
    const struct {
        const char* label;
        std::string bytes;
        std::string value;
        std::string tag = "工程数据";
    } cases[] = {
        {"UTF-8 undeclared", "<" + name + " v=\"" + value + "\"/>", value},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + doc("UTF-8", value), value},
        {"GBK", Utf8ToCp936(doc("GBK", value)), value},
        {"GB2312", Utf8ToCp936(doc("GB2312", value)), value},
        {"gb2312 lower case", Utf8ToCp936(doc("gb2312", value)), value},
        {"GB18030", Utf8ToCp936(doc("GB18030", "中文")), "中文"},
        {"UTF-16LE with BOM", le, value},
        {"UTF-16BE with BOM", be, value},
        {"UTF-16LE without BOM", le.substr(2), value},
        {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r v=\"\xE9t\xE9\"/>", "été", "r"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        vorntest::WriteFile(dir.file("enc.xml"), c.bytes);
        IXMLDOMDocumentPtr d = NewDocument();
        ASSERT_TRUE(Load(d, dir.file("enc.xml"))) << c.label;
        EXPECT_EQ(Utf8(d->GetdocumentElement()->GettagName()), c.tag) << c.label;
        EXPECT_EQ(Utf8(_bstr_t(d->GetdocumentElement()->getAttribute(_bstr_t("v")))), c.value) << c.label;
    }
    // Text handed to loadXML is already Unicode: its declared encoding does not apply.
    IXMLDOMDocumentPtr d = Parse(doc("GBK", value));
    ASSERT_TRUE(d->GetdocumentElement() != nullptr);
    EXPECT_EQ(Utf8(_bstr_t(d->GetdocumentElement()->getAttribute(_bstr_t("v")))), value);
}

TEST(DomLoad, BrokenInputLeavesNoRoot) {
    const struct {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"only a declaration", "<?xml version=\"1.0\"?>"},
        {"truncated", "<r><a x=\"1\"/><b>text"},
        {"truncated in a tag", "<r><a x=\"1"},
        {"mismatched end", "<r><a></r>"},
        {"two roots", "<r/><s/>"},
        {"binary garbage", std::string("\x00\x01\xFF\xFE\x89PNG\r\n\x1A\n\x00\x00", 14)},
        {"text only", "just text"},
        {"undeclared entity", "<r>&e;</r>"},
        {"GBK bytes declared UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r v=\"\xD6\xD0\"/>"},
        {"GBK bytes undeclared", "<r v=\"\xD6\xD0\xCE\xC4\"/>"},
        {"ASCII declared UTF-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>"},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"NO-SUCH-CHARSET\"?><r/>"},
        {"invalid GBK declared GBK", "<?xml version=\"1.0\" encoding=\"GBK\"?><r v=\"\xFF\xFF\"/>"},
        {"space before declaration", " <?xml version=\"1.0\"?><r/>"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        vorntest::WriteFile(dir.file("bad.xml"), c.bytes);
        IXMLDOMDocumentPtr d = Parse("<previous/>");
        EXPECT_FALSE(Load(d, dir.file("bad.xml"))) << c.label;
        EXPECT_TRUE(d->GetdocumentElement() == nullptr) << c.label;  // the previous content is gone too
        EXPECT_TRUE(d->GetfirstChild() == nullptr) << c.label;
    }
    IXMLDOMDocumentPtr d = NewDocument();
    EXPECT_FALSE(Load(d, dir.file("missing.xml")));
    EXPECT_FALSE(Load(d, dir.path()));  // a folder
    EXPECT_TRUE(d->GetdocumentElement() == nullptr);
}

TEST(DomLoad, EntityDeclarationsAndDeepNestingRefused) {
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "<e>";
        for (int i = 0; i < depth; ++i) s += "</e>";
        return s;
    };
    const struct {
        const char* label;
        std::string text;
        bool loads;
    } cases[] = {
        {"internal entity", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", false},
        {"unused internal entity", "<!DOCTYPE r [<!ENTITY e \"x\">]><r/>", false},
        {"external entity", "<!DOCTYPE r [<!ENTITY e SYSTEM \"/etc/passwd\">]><r>&e;</r>", false},
        {"parameter entity", "<!DOCTYPE r [<!ENTITY % p \"\">]><r/>", false},
        {"billion laughs",
         "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r>&c;&c;&c;&c;</r>",
         false},
        {"entity from an external subset", "<!DOCTYPE r SYSTEM \"r.dtd\"><r>&e;</r>", false},
        {"doctype without entities", "<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r a CDATA \"d\">]><r/>", true},
        {"external subset, no references", "<!DOCTYPE r SYSTEM \"r.dtd\"><r/>", true},
        {"depth 256", nested(256), true},
        {"depth 257", nested(257), false},
        {"depth 100000", nested(100000), false},
    };
    for (const auto& c : cases) {
        IXMLDOMDocumentPtr d = Parse(c.text);
        EXPECT_EQ(d->GetdocumentElement() != nullptr, c.loads) << c.label;
    }
    // The default of a declared attribute is filled in, as the parser reads the internal subset.
    EXPECT_EQ(Attributes(Parse("<!DOCTYPE r [<!ATTLIST r a CDATA \"d\">]><r/>")->GetdocumentElement()),
              (std::vector<std::string>{"a=d"}));
}

// What parseError says: code, reason, line, position in the line, bytes before the fault, the line's
// text. The place is the parser's, so the table holds where each fault is found.
TEST(DomLoad, ParseErrorSaysWhyAndWhere) {
    const HRESULT kInvalid = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    const struct {
        const char* label;
        std::string text;
        std::string reason;  // the start of it
        long line, linepos, filepos;
        std::string srcText;
    } cases[] = {
        {"mismatched end", "<r>\n  <a x=\"1\">\n  </b>\n</r>", "Mismatched tag", 3, 5, 20, "  </b>"},
        {"unclosed", "<r><a>", "No element found", 1, 7, 6, "<r><a>"},
        {"bad attribute", "<r>\r\n<工 a=1/></r>", "Not well-formed", 2, 6, 12, "<工 a=1/></r>"},
        {"entity declaration", "<!DOCTYPE r [\n<!ENTITY e \"x\">]><r/>", "The document declares an entity", 2, 12, 25,
         "<!ENTITY e \"x\">]><r/>"},
        {"undeclared entity of a subset", "<!DOCTYPE r SYSTEM \"r.dtd\"><r>&e;</r>", "The document refers to an entity", 1,
         31, 30, "<!DOCTYPE r SYSTEM \"r.dtd\"><r>&e;</r>"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        vorntest::WriteFile(dir.file("bad.xml"), c.text);
        IXMLDOMDocumentPtr d = NewDocument();
        EXPECT_FALSE(Load(d, dir.file("bad.xml"))) << c.label;
        IXMLDOMParseErrorPtr e = d->GetparseError();
        EXPECT_EQ(e->GeterrorCode(), kInvalid) << c.label;
        EXPECT_EQ(Utf8(e->Getreason()).rfind(c.reason, 0), 0u) << c.label << ": " << Utf8(e->Getreason());
        EXPECT_EQ(e->Getline(), c.line) << c.label;
        EXPECT_EQ(e->Getlinepos(), c.linepos) << c.label;
        EXPECT_EQ(e->Getfilepos(), c.filepos) << c.label;
        EXPECT_EQ(Utf8(e->GetsrcText()), c.srcText) << c.label;
        EXPECT_EQ(Utf8(e->Geturl()), dir.file("bad.xml")) << c.label;
    }

    // Nesting too deep is found at the 257th start tag; loadXML reports like load, with no url.
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<e>";
    IXMLDOMParseErrorPtr e = Parse(deep)->GetparseError();
    EXPECT_EQ(e->GeterrorCode(), kInvalid);
    EXPECT_EQ(Utf8(e->Getreason()), "Elements are nested deeper than 256 levels.");
    EXPECT_EQ(e->Getlinepos(), 256 * 3 + 1);
    EXPECT_EQ(Utf8(e->Geturl()), "");

    // A good load clears it; files that cannot be read have a code of their own and no place.
    vorntest::WriteFile(dir.file("good.xml"), "<r/>");
    IXMLDOMDocumentPtr d = NewDocument();
    EXPECT_FALSE(Load(d, dir.file("missing.xml")));
    EXPECT_EQ(d->GetparseError()->GeterrorCode(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(d->GetparseError()->Getline(), 0);
    EXPECT_TRUE(Load(d, dir.file("good.xml")));
    EXPECT_EQ(d->GetparseError()->GeterrorCode(), S_OK);
    EXPECT_EQ(Utf8(d->GetparseError()->Getreason()), "");
    EXPECT_FALSE(Load(d, dir.path()));
    EXPECT_EQ(d->GetparseError()->GeterrorCode(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Utf8(d->GetparseError()->Getreason()), "The path names a folder, not a file.");
}

// A pipe or a device is never read and never waited on: the load fails at once, like a missing file.
// The load runs on a thread of its own so that a regression fails here instead of hanging the suite.
TEST(DomLoad, PipesAndDevicesFailAtOnceWithoutBeingRead) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo.xml").c_str(), 0600), 0);
    ::symlink(dir.file("fifo.xml").c_str(), dir.file("link-to-fifo.xml").c_str());
    const std::vector<std::string> paths = {dir.file("fifo.xml"), dir.file("link-to-fifo.xml"), "/dev/zero", "/dev/null"};
    for (const std::string& path : paths) {
        auto result = std::make_shared<std::promise<std::pair<bool, long>>>();
        std::future<std::pair<bool, long>> done = result->get_future();
        std::thread([result, path] {
            CoInitialize(nullptr);  // a thread creates documents only with COM initialised
            {
                IXMLDOMDocumentPtr d = NewDocument();
                bool loaded = Load(d, path);
                result->set_value({loaded, d->GetparseError()->GeterrorCode()});
            }
            CoUninitialize();
        }).detach();
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << path << " blocks the load";
        std::pair<bool, long> r = done.get();
        EXPECT_FALSE(r.first) << path;
        EXPECT_EQ(r.second, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) << path;
    }
}

// Under AddressSanitizer the nodes are still carved from the arena, and a freed one is poisoned: a
// stale pointer to a parsed or a created element is reported as a use of poisoned memory (a heap block
// would read "heap-use-after-free" instead).
TEST(DomTree, AFreedPooledNodeIsPoisonedUnderAddressSanitizer) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "poisoned memory is seen only by AddressSanitizer (scripts/test.sh's second build)";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto touchAfterFree = [](bool created) {
        IXMLDOMNode* stale = nullptr;
        IXMLDOMNodePtr kept;  // a node of the same chunk lives on, so the chunk stays mapped
        {
            IXMLDOMDocumentPtr doc = Parse("<r><a x='1'/><k/></r>");
            kept = doc->selectSingleNode(_bstr_t("//k"));
            if (created) {
                IXMLDOMElementPtr e = doc->createElement(_bstr_t("b"));
                e->setAttribute(_bstr_t("y"), _variant_t("2"));
                doc->GetdocumentElement()->appendChild(e);
            }
            stale = doc->selectSingleNode(_bstr_t(created ? "//b" : "//a"));  // the tree holds it
        }
        BSTR name = nullptr;
        stale->raw_get_nodeName(&name);
    };
    EXPECT_DEATH(touchAfterFree(false), "use-after-poison");
    EXPECT_DEATH(touchAfterFree(true), "use-after-poison");
#endif
}

TEST(DomTree, DeepTreeBuiltInCodeIsWalkedAndFreedWithoutRecursion) {
    IXMLDOMDocumentPtr doc = NewDocument();
    IXMLDOMElementPtr root = doc->createElement(_bstr_t("e"));
    doc->appendChild(root);
    IXMLDOMElementPtr parent = root;
    for (int i = 0; i < 200000; ++i) {
        IXMLDOMElementPtr child = doc->createElement(_bstr_t(i == 199999 ? "leaf" : "e"));
        parent->appendChild(child);
        parent = child;
    }
    parent = nullptr;
    EXPECT_TRUE(root->selectSingleNode(_bstr_t("//leaf")) != nullptr);
    EXPECT_EQ(root->Gettext().length(), 0u);
    // It could not be read back, so it is not saved, and the old file stays.
    TempDir dir;
    vorntest::WriteFile(dir.file("deep.xml"), "<old/>");
    try {
        Save(doc, dir.file("deep.xml"));
        ADD_FAILURE() << "saved a document the loader refuses";
    } catch (const _com_error& e) {
        EXPECT_TRUE(FAILED(e.Error()));
    }
    EXPECT_EQ(vorntest::ReadFile(dir.file("deep.xml")), "<old/>");
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"deep.xml"}));
    root = nullptr;
    doc = nullptr;  // frees 200000 levels
}

// ---- save -----------------------------------------------------------------------------------------------

TEST(DomSave, LayoutAndRoundTripOfSpecialCharacters) {
    const std::string special = "& < > \" ' \t tab\r\nCRLF\rCR\nLF  two  spaces ";
    IXMLDOMDocumentPtr doc = Parse("<r><!--c--><m>mixed <i>in</i> &amp; &lt;text&gt;</m></r>");
    IXMLDOMElementPtr root = doc->GetdocumentElement();
    root->setAttribute(_bstr_t("s"), _variant_t(B(special)));
    IXMLDOMElementPtr e = doc->createElement(_bstr_t("e"));
    root->appendChild(e);
    TempDir dir;
    Save(doc, dir.file("s.xml"));
    EXPECT_EQ(vorntest::ReadFile(dir.file("s.xml")),
              "<r s=\"&amp; &lt; &gt; &quot; ' &#9; tab&#13;&#10;CRLF&#13;CR&#10;LF  two  spaces \">\r\n"
              "\t<!--c-->\r\n"
              "\t<m>mixed <i>in</i> &amp; &lt;text&gt;</m>\r\n"
              "\t<e/>\r\n"
              "</r>\r\n");
    IXMLDOMDocumentPtr back = NewDocument();
    ASSERT_TRUE(Load(back, dir.file("s.xml")));
    EXPECT_EQ(Utf8(_bstr_t(back->GetdocumentElement()->getAttribute(_bstr_t("s")))), special);
    EXPECT_EQ(Utf8(back->selectSingleNode(_bstr_t("//m"))->Gettext()), "mixed in & <text>");
    EXPECT_EQ(Utf8(back->Getxml()), Utf8(doc->Getxml()));
}

// Attribute values with references at the start, at the end, next to each other and nowhere, short
// and long (past what one element's start is written in at once), names of every length, and a
// document larger than the writer's blocks: the file and the document's text both hold exactly the
// references of each value.
TEST(DomSave, EveryValueIsWrittenWithItsReferencesWhateverItsLengthAndPlace) {
    auto escape = [](const std::string& v) {
        std::string out;
        for (char c : v) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\t': out += "&#9;"; break;
                case '\n': out += "&#10;"; break;
                case '\r': out += "&#13;"; break;
                default: out += c;
            }
        }
        return out;
    };
    std::vector<std::string> values = {"", "&", "\"x\"", "&start", "end<", "><", "a\tb\nc\rd", "plain 值 text",
                                       "'single'", std::string(40, '&'), std::string(3000, '"'),
                                       "<" + std::string(20000, 'v') + ">", std::string(1, '\r') + "中" + "\n"};
    for (int i = 0; i < 5000; ++i)
        values.push_back(std::to_string(i * 7919) + (i % 3 == 0 ? "&" : "") + std::string(i % 500, 'x'));
    IXMLDOMDocumentPtr doc = Parse("<r/>");
    IXMLDOMElementPtr root = doc->GetdocumentElement();
    std::string expected = "<r>\r\n";
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string name = "e" + std::string(i % 70, 'n') + (i % 5 == 0 ? "名" : "");
        IXMLDOMElementPtr e = doc->createElement(B(name));
        e->setAttribute(_bstr_t("a"), _variant_t(B(values[i])));
        std::string line = "\t<" + name + " a=\"" + escape(values[i]) + "\"";
        if (i % 4 == 0) {
            e->setAttribute(_bstr_t("second"), _variant_t(B(values[values.size() - 1 - i])));
            line += " second=\"" + escape(values[values.size() - 1 - i]) + "\"";
        }
        root->appendChild(e);
        expected += line + "/>\r\n";
    }
    expected += "</r>\r\n";
    ASSERT_GT(expected.size(), size_t{1} << 20);
    TempDir dir;
    Save(doc, dir.file("v.xml"));
    EXPECT_TRUE(vorntest::ReadFile(dir.file("v.xml")) == expected);  // no dump of a whole document
    EXPECT_TRUE(Utf8(doc->Getxml()) == expected);
}

// A node's text indents past the deepest line the writer keeps ready (a tree built in code may nest
// deeper than a load allows), and a comment and an element holding text keep their lines there.
TEST(DomSave, TextOfADeepTreeIndentsEveryLevel) {
    constexpr int kDepth = 300;
    IXMLDOMDocumentPtr doc = NewDocument();
    IXMLDOMElementPtr parent = doc->createElement(_bstr_t("r"));
    doc->appendChild(parent);
    for (int d = 1; d < kDepth; ++d) {
        IXMLDOMElementPtr child = doc->createElement(_bstr_t("e"));
        parent->appendChild(child);
        parent = child;
    }
    IXMLDOMDocumentPtr other = Parse("<w><!--c--><m>t &amp; <i/></m></w>");
    IXMLDOMElementPtr w = other->GetdocumentElement();
    while (IXMLDOMNodePtr moved = w->GetfirstChild()) parent->appendChild(moved);
    auto tabs = [](int d) { return std::string(static_cast<size_t>(d), '\t'); };
    std::string expected = "<r>";
    for (int d = 1; d < kDepth; ++d) expected += "\r\n" + tabs(d) + "<e>";
    expected += "\r\n" + tabs(kDepth) + "<!--c-->\r\n" + tabs(kDepth) + "<m>t &amp; <i/></m>";
    for (int d = kDepth - 1; d >= 1; --d) expected += "\r\n" + tabs(d) + "</e>";
    expected += "\r\n</r>\r\n";
    EXPECT_TRUE(Utf8(doc->Getxml()) == expected);  // no dump of the whole text
}

TEST(DomSave, ReplacesTheTargetAndLeavesNoOtherFile) {
    TempDir dir;
    vorntest::WriteFile(dir.file("p.xml"), "<old/>");
    chmod(dir.file("p.xml").c_str(), 0640);
    IXMLDOMDocumentPtr doc = Parse("<new/>");
    Save(doc, dir.file("p.xml"));
    EXPECT_EQ(vorntest::ReadFile(dir.file("p.xml")), "<new/>\r\n");
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"p.xml"}));
    struct stat st;
    ASSERT_EQ(stat(dir.file("p.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Chinese names and "\" separators.
    std::string backslashed = dir.path() + "\\" + "工程 一.xml";
    Save(doc, backslashed);
    EXPECT_TRUE(vorntest::FileExists(dir.file("工程 一.xml")));
    IXMLDOMDocumentPtr back = NewDocument();
    EXPECT_TRUE(Load(back, backslashed));
}

TEST(DomSave, FailuresRaiseAndLeaveTheFolderAsItWas) {
    TempDir dir;
    IXMLDOMDocumentPtr doc = Parse("<r/>");
    try {
        Save(doc, dir.file("missing/p.xml"));
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
        EXPECT_FALSE(!e.Description());
    }
    EXPECT_TRUE(FolderEntries(dir.path()).empty());

    // The target is a folder: the rename fails after the new file was written, and it is removed.
    std::filesystem::create_directory(dir.file("p.xml"));
    EXPECT_THROW(Save(doc, dir.file("p.xml")), _com_error);
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"p.xml"}));
}

// Targets the caller may not write: the save fails with access denied, its description the system's text
// and the path, and nothing on disk changes. As root, the cases that need it run as an unprivileged user.
TEST(DomSave, TargetsThatMayNotBeWrittenFailWithAccessDenied) {
    TempDir dir;
    vorntest::OpenForOthers(dir.path());
    std::filesystem::create_directory(dir.file("ro"));
    chmod(dir.file("ro").c_str(), 0555);
    vorntest::WriteFile(dir.file("readonly.xml"), "<old/>");
    chmod(dir.file("readonly.xml").c_str(), 0444);
    std::filesystem::create_symlink("readonly.xml", dir.file("link.xml"));
    vorntest::WriteFile(dir.file("others.xml"), "<old/>");
    chmod(dir.file("others.xml").c_str(), 0644);

    // 0 when the save failed as it must; the codes tell apart what went wrong.
    auto refused = [](const std::string& path) {
        try {
            Save(Parse("<new/>"), path);
            return 1;
        } catch (const _com_error& e) {
            if (e.Error() != E_ACCESSDENIED) return 2;
            const char* text = static_cast<const char*>(e.Description());
            return std::string(text != nullptr ? text : "") == "Permission denied: " + path ? 0 : 3;
        }
    };
    std::vector<std::string> cases = {dir.file("ro/new.xml"), dir.file("readonly.xml"), dir.file("link.xml")};
    if (geteuid() == 0) cases.push_back(dir.file("others.xml"));  // a file of another user
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        const int code = vorntest::RunUnprivileged([&] {
            CoInitialize(nullptr);
            const int result = refused(path);
            CoUninitialize();
            return result;
        });
        if (code == vorntest::kCannotDropPrivileges) GTEST_SKIP() << "cannot drop privileges here";
        EXPECT_EQ(0, code);
    }
    // A read-only file refuses root as well, as it refuses administrators on the original platform.
    EXPECT_EQ(0, refused(dir.file("readonly.xml")));
    EXPECT_EQ(0, refused(dir.file("link.xml")));
    if (geteuid() == 0) {
        // The name handed to the save is a link another user planted in root's folder: never followed.
        vorntest::WriteFile(dir.file("victim"), "<old/>");
        std::filesystem::create_symlink(dir.file("victim"), dir.file("planted.xml"));
        ASSERT_EQ(0, lchown(dir.file("planted.xml").c_str(), vorntest::kUnprivilegedId, vorntest::kUnprivilegedId));
        EXPECT_EQ(0, refused(dir.file("planted.xml")));
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file("planted.xml")));
    }

    chmod(dir.file("ro").c_str(), 0755);
    EXPECT_TRUE(FolderEntries(dir.file("ro")).empty());
    for (const char* name : {"readonly.xml", "others.xml", "victim"}) {
        if (vorntest::FileExists(dir.file(name))) {
            EXPECT_EQ(vorntest::ReadFile(dir.file(name)), "<old/>") << name;
        }
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.xml")));
}

// A file the user may write in a folder that refuses a new file (0555) is saved in place, as the user
// sees it (no error) and on disk; a document that cannot be written (nested too deep) fails first and
// leaves the file as it was. Run as an unprivileged user.
TEST(DomSave, AWritableFileInAReadOnlyFolderIsSavedInPlace) {
    TempDir dir;
    vorntest::OpenForOthers(dir.path());
    std::filesystem::create_directory(dir.file("ro"));
    vorntest::WriteFile(dir.file("ro/p.xml"), "<old>longer than the new one</old>");
    chmod(dir.file("ro/p.xml").c_str(), 0666);
    chmod(dir.file("ro").c_str(), 0555);
    const std::string path = dir.file("ro/p.xml");
    const int code = vorntest::RunUnprivileged([&] {
        CoInitialize(nullptr);
        int result = 0;
        try {
            Save(Parse("<new/>"), path);
        } catch (const _com_error&) {
            result = 1;
        }
        if (result == 0 && vorntest::ReadFile(path) != "<new/>\r\n") result = 2;
        if (result == 0) {
            IXMLDOMDocumentPtr deep = Parse("<r/>");
            IXMLDOMNodePtr parent = deep->GetdocumentElement();
            for (int i = 0; i < 300; ++i) parent = parent->appendChild(deep->createElement(_bstr_t("e")));
            try {
                Save(deep, path);
                result = 3;
            } catch (const _com_error& e) {
                if (e.Error() != E_FAIL) result = 4;
            }
        }
        CoUninitialize();
        return result;
    });
    chmod(dir.file("ro").c_str(), 0755);
    if (code == vorntest::kCannotDropPrivileges) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(0, code);
    EXPECT_EQ(vorntest::ReadFile(path), "<new/>\r\n");
    EXPECT_EQ(FolderEntries(dir.file("ro")), (std::vector<std::string>{"p.xml"}));
}

// A link is saved through: its final target is replaced in its own folder and the link stays.
TEST(DomSave, SymbolicLinkIsSavedThrough) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("real"));
    vorntest::WriteFile(dir.file("real/p.xml"), "<old/>");
    std::filesystem::create_symlink("real/p.xml", dir.file("p.xml"));
    Save(Parse("<new/>"), dir.file("p.xml"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("p.xml")));
    EXPECT_EQ(vorntest::ReadFile(dir.file("real/p.xml")), "<new/>\r\n");
    EXPECT_EQ(FolderEntries(dir.file("real")), (std::vector<std::string>{"p.xml"}));
}

}  // namespace
