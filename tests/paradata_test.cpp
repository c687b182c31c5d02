// Component default data: records and groups in their document form, the section reader and writer,
// and the triplet exchange of the exports.
#include <gtest/gtest.h>

#include <msxml.h>

#include <memory>
#include <string>
#include <vector>

#include <VornProjData.h>

#include "DomFixtures.h"
#include "TestSupport.h"
#include "paradata/ParaTable.h"
#include "proj/EngProject.h"
#include "xmldoc/XmlDoc.h"

using vorntest::G;
using vorntest::U;
using vorntest::Attributes;
using vorntest::Pairs;
using Doc = vorntest::ScratchDoc;
using Strings = std::vector<std::string>;

namespace {

// An element's children as text: tag[attr=value,...](children...), every child node included.
std::string Describe(const IXMLDOMNodePtr& node) {
    // A node that is not an element gets "#" before its DOM name, so a text node, named #text,
    // shows as ##text. An expected string without that mark thus also asserts that no text or
    // comment was written among the elements.
    if (node->GetnodeType() != NODE_ELEMENT) return "#" + U(ToMultiByte(node->GetnodeName()));
    std::string out = U(ToMultiByte(node->GetnodeName()));
    std::string attrs;
    ForEachAttribute(IXMLDOMElementPtr(node), [&](const CString& name, const CString& value) {
        attrs += (attrs.empty() ? "" : ",") + U(name) + "=" + U(value);
    });
    if (!attrs.empty()) out += "[" + attrs + "]";
    std::string children;
    // Recursion in sibling order makes the result sensitive to the order of groups and records,
    // not just to their presence.
    for (IXMLDOMNodePtr child = node->GetfirstChild(); child != nullptr; child = child->GetnextSibling())
        children += (children.empty() ? "" : ",") + Describe(child);
    if (!children.empty()) out += "(" + children + ")";
    return out;
}

// Flattens the table to group, record, value. Attribute names and groups without records leave no
// trace here, so tests that care about those use Describe or the group count.
Strings Data(CParaTable& table) {
    CStringArray out;
    table.GetData(out);
    return vorntest::ToVector(out);
}

// The content is pasted unescaped between the root's tags, so callers pass markup and must escape
// it themselves. The document is local to this call; later checks work on what the table took from
// it.
void Read(CParaTable& table, const std::string& utf8Content) {
    Doc doc("<构件默认数据>" + utf8Content + "</构件默认数据>");
    table.ReadXml(doc.root);
}

// Triplets are flat: group, record, value text. The array lives just for this call, and its length
// need not be a multiple of three, which the tests of incomplete triplets use.
void Set(CParaTable& table, const Strings& triplets) {
    CStringArray in;
    vorntest::Fill(in, triplets);
    table.SetData(&in);
}

void AddRecord(CParaGroup* group, const char* name, const char* attr, double value) {
    group->AddRecord(G(name), G(attr), value);
}

}  // namespace

// The same text goes in by both routes, as an attribute value and as the third string of a
// triplet, and must give the same number: "2x" is 2 and "0x10" is 0 either way.
TEST(ParaTable, ValueTextReadsAsItsLeadingNumberFromDocumentAndHost) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"", 0}, {"abc", 0}, {"1.5e3", 1500}, {"1.5e003", 1500}, {"2x", 2}, {" -0.25", -0.25}, {"inf", 0}, {"0x10", 0},
    };
    for (const Case& c : cases) {
        CParaTable table;
        Read(table, std::string("<组><梁 值=\"") + c.text + "\"/></组>");
        ASSERT_EQ(table.m_arrGroups.GetSize(), 1) << c.text;
        CParaGroup* group = static_cast<CParaGroup*>(table.m_arrGroups[0]);
        ASSERT_EQ(group->GetRecordCount(), 1) << c.text;
        EXPECT_EQ(U(group->RecordName(0)), "梁");
        EXPECT_EQ(U(group->RecordAttrName(0)), "值");
        EXPECT_EQ(group->RecordValue(0), c.value) << "document: " << c.text;

        // 99 is no case's expected value. Without it, a SetData that changed nothing would still
        // pass, because the record already holds the number read from the document.
        group->SetRecordValue(0, 99);
        Set(table, {"组", "梁", c.text});
        EXPECT_EQ(group->RecordValue(0), c.value) << "host: " << c.text;
    }
}

// Writing keeps six significant digits, so precision is lost on the way out and not on the way in:
// 1234567 is written as 1.23457e+06 and comes back as 1234570. The in-memory value of the first
// table is not compared, just its texts.
TEST(ParaTable, ValuesAreWrittenWithSixSignificantDigitsAndReadBackRounded) {
    struct Case {
        double value;
        const char* text;
        double back;
    } cases[] = {
        {1234567, "1.23457e+06", 1234570}, {1.23456789, "1.23457", 1.23457}, {100000, "100000", 100000},
        {0.0001, "0.0001", 0.0001},        {0.00001, "1e-05", 0.00001},      {-2.5e-7, "-2.5e-07", -2.5e-7},
        {1.5, "1.5", 1.5},                 {0, "0", 0},
    };
    for (const Case& c : cases) {
        Doc doc("<工程数据/>");
        CParaTable table;
        // The table stores a pointer to the group, so the group is made with new and is not
        // deleted here.
        auto* group = new CParaGroup;
        group->m_strName = "G";
        AddRecord(group, "r", "v", c.value);
        table.m_arrGroups.Add(group);

        IXMLDOMElementPtr section = doc.NewElement("构件默认数据");
        table.WriteXml(section);
        EXPECT_EQ(Describe(section), std::string("构件默认数据(G(r[v=") + c.text + "]))") << c.value;
        // The triplets carry the same text as the document, so both outputs must format numbers
        // alike.
        EXPECT_EQ(Data(table), (Strings{"G", "r", c.text})) << c.value;

        CParaTable back;
        back.ReadXml(section);
        // An assertion and not an expectation, because the next line indexes the first group and
        // would be out of range if nothing had been read.
        ASSERT_EQ(Data(back).size(), 3u);
        EXPECT_DOUBLE_EQ(static_cast<CParaGroup*>(back.m_arrGroups[0])->RecordValue(0), c.back)
            << c.value;
    }
}

// A record holds one attribute, the first one, whatever its name: 厚度 keeps 值=240 and loses 单位,
// while 高度 keeps h. The test goes through serialized text to show that names and order survive
// parsing as well.
TEST(ParaTable, WriteKeepsOrderNamesAndTheFirstAttributeThroughTheDocumentText) {
    const std::string content =
        "\n  <墙 >\n    <厚度 值=\"240\" 单位=\"mm\"/>\n    <高度 h=\"3.3\"/>\n  </墙>\n"
        "  <空组/>\n  <板><厚度 t=\"120\"/></板>\n";
    CParaTable table;
    Read(table, content);
    // 空组 has no records and so yields no triplet, yet the group itself is kept and appears in the
    // written section below.
    EXPECT_EQ(Data(table), (Strings{"墙", "厚度", "240", "墙", "高度", "3.3", "板", "厚度", "120"}));

    Doc project("<工程数据/>");
    IXMLDOMElementPtr section = project.NewElement("构件默认数据");
    table.WriteXml(section);
    // The section is filled while still detached and joins the tree afterwards, so the text taken
    // from the root below contains it.
    project.root->appendChild(section);
    const std::string expected = "构件默认数据(墙(厚度[值=240],高度[h=3.3]),空组,板(厚度[t=120]))";
    EXPECT_EQ(Describe(section), expected);

    // The elements came from the writers' own documents; the project document's text holds them all.
    Doc reread(U(ToMultiByte(project.root->Getxml())));
    EXPECT_EQ(Describe(reread.root->GetfirstChild()), expected);
    CParaTable back;
    back.ReadXml(reread.root->GetfirstChild());
    EXPECT_EQ(back.m_arrGroups.GetSize(), 3);
    EXPECT_EQ(Data(back), Data(table));
}

// The groups of a table keep each distinct name once; names that begin alike, and one name as record
// and attribute name in different groups, stay apart.
TEST(ParaTable, NamesSharedBetweenGroupsKeepEveryRecordItsOwn) {
    CParaTable table;
    Read(table, "<G><ab v=\"1\"/><a v=\"2\"/><abc ab=\"3\"/></G><H><a a=\"4\"/><ab v=\"5\"/></H><G><a v=\"6\"/></G>");
    EXPECT_EQ(Data(table), (Strings{"G", "ab", "1", "G", "a", "2", "G", "abc", "3", "H", "a", "4", "H", "ab", "5", "G", "a", "6"}));
    // Each triplet is resolved inside its own group: 50 goes to ab in H and leaves ab in G at 1.
    // The 20 goes to the first G, so a in the later G stays 6.
    Set(table, {"H", "ab", "50", "G", "a", "20"});
    Doc doc("<工程数据/>");
    IXMLDOMElementPtr section = doc.NewElement("构件默认数据");
    table.WriteXml(section);
    EXPECT_EQ(Describe(section), "构件默认数据(G(ab[v=1],a[v=20],abc[ab=3]),H(a[a=4],ab[v=50]),G(a[v=6]))");

    // Enough names that many which begin alike meet in the name index (n123, n12, n1 ...), met again
    // in a later group in another order, under another attribute name every other record.
    std::string content = "<G>";
    Strings expected;
    // Counting down puts longer names before their own beginnings, for example n123 before n12 and
    // n1. The values have at most four digits, so six-digit formatting returns them unchanged and
    // the texts can be compared directly.
    for (int i = 1999; i >= 0; --i) {
        content += "<n" + std::to_string(i) + " v=\"" + std::to_string(i) + "\"/>";
        expected.insert(expected.end(), {"G", "n" + std::to_string(i), std::to_string(i)});
    }
    content += "</G><H>";
    // Steps of three revisit 667 of the names in rising order. Even numbers use v and odd ones 值,
    // and the negated value tells a record of H from its namesake in G.
    for (int i = 0; i < 2000; i += 3) {
        content += "<n" + std::to_string(i) + (i % 2 == 0 ? " v" : " 值") + "=\"" + std::to_string(-i) + "\"/>";
        expected.insert(expected.end(), {"H", "n" + std::to_string(i), std::to_string(-i)});
    }
    Read(table, content + "</H>");
    EXPECT_EQ(Data(table), expected);
    Doc written("<工程数据/>");
    IXMLDOMElementPtr again = written.NewElement("构件默认数据");
    table.WriteXml(again);
    // The last child is H. Its records run n0, n3, n6, so the second is n3; 3 is odd, hence the
    // attribute 值 and the value -3.
    EXPECT_EQ(Describe(again->GetlastChild()->GetfirstChild()->GetnextSibling()), "n3[值=-3]");
}

// The stop applies to one level. A comment inside G1 drops b but G2 is still read, whereas a
// comment between the groups ends the whole read. A group whose first child is a comment stays as
// an empty group, which is why the group count is checked besides the data.
TEST(ParaTable, ReadingStopsAtTheFirstChildThatIsNotAnElement) {
    struct Case {
        const char* content;
        Strings data;
        int groups;
    } cases[] = {
        {"<G1><a v=\"1\"/><!-- c --><b v=\"2\"/></G1><G2><c v=\"3\"/></G2>", {"G1", "a", "1", "G2", "c", "3"}, 2},
        {"<G1><a v=\"1\"/>text<b v=\"2\"/></G1><G2><c v=\"3\"/></G2>", {"G1", "a", "1", "G2", "c", "3"}, 2},
        {"<G1><a v=\"1\"/><b v=\"2\"/></G1><!-- c --><G2><c v=\"3\"/></G2>", {"G1", "a", "1", "G1", "b", "2"}, 1},
        {"<G1><a v=\"1\"/></G1><?pi x?><G2><c v=\"3\"/></G2>", {"G1", "a", "1"}, 1},
        {"<!-- c --><G1><a v=\"1\"/></G1>", {}, 0},
        {"<G1><!-- c --><a v=\"1\"/></G1><G2/>", {}, 2},
        {"", {}, 0},
    };
    CParaTable table;  // one table throughout: every read starts from empty
    for (const Case& c : cases) {
        Read(table, c.content);
        EXPECT_EQ(Data(table), c.data) << c.content;
        EXPECT_EQ(table.m_arrGroups.GetSize(), c.groups) << c.content;
    }
}

// The failure at c, which has no attribute, loses all of G2 from the table, including b, which had
// been read. G1 was complete and stays, and G3 is not reached.
TEST(ParaTable, RecordWithoutAttributesRaisesEPointerAndKeepsWhatWasRead) {
    CParaTable table;
    Doc doc("<构件默认数据><G1><a v=\"1\"/></G1><G2><b v=\"2\"/><c/><d v=\"4\"/></G2><G3/></构件默认数据>");
    try {
        table.ReadXml(doc.root);
        FAIL() << "no exception";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_POINTER);
    }
    EXPECT_EQ(Data(table), (Strings{"G1", "a", "1"}));

    // Read on its own, the same group does keep b. The table therefore drops the partly read
    // group, while the group itself does not undo its records; d, after the failing record, is not
    // read.
    CParaGroup group;
    IXMLDOMElementPtr g2 = SelectSection(doc.doc, "G2");
    EXPECT_THROW(group.ReadXml(g2), _com_error);
    ASSERT_EQ(group.GetRecordCount(), 1);
    EXPECT_EQ(U(group.RecordName(0)), "b");
}

// The two outputs differ on purpose of the check: the document leaves out records with an empty
// name, as no element could carry it, but GetData returns them with an empty string, so triplets
// stay aligned with the records.
TEST(ParaTable, RecordsWithoutANameAreNotWritten) {
    Doc doc("<工程数据/>");
    CParaTable table;
    auto* group = new CParaGroup;
    group->m_strName = "G";
    AddRecord(group, "", "v", 1);
    AddRecord(group, "r", "v", 2);
    AddRecord(group, "", "w", 3);
    table.m_arrGroups.Add(group);
    IXMLDOMElementPtr section = doc.NewElement("构件默认数据");
    table.WriteXml(section);
    EXPECT_EQ(Describe(section), "构件默认数据(G(r[v=2]))");
    EXPECT_EQ(Data(table), (Strings{"G", "", "1", "G", "r", "2", "G", "", "3"}));
}

// A record whose tag or attribute name is no XML name fails the write with the error createElement or
// setAttribute gives for that name; the records before it are written, nothing of it is.
TEST(ParaTable, RecordWithANameThatIsNoXmlNameFailsWithTheDomsErrorAfterTheRecordsBefore) {
    if (vorntest::UnderWine()) {
        GTEST_SKIP() << "Wine's MSXML takes a name that is not an XML name in createElement and setAttribute; "
                        "the stand-in and the original platform refuse it";
    }
    // The first two tags are refused for a leading digit and for a space. In the last two cases
    // the tag is valid and the attribute name is refused, so the element could be created before
    // the failure.
    struct Case {
        const char* tag;
        const char* attr;
        bool attribute;  // which check refuses
    } cases[] = {{"1坏", "v", false}, {"a b", "v", false}, {"r2", "值 值", true}, {"r2", "", true}};
    for (const Case& c : cases) {
        Doc doc("<工程数据/>");
        CParaGroup group;
        group.m_strName = "G";
        AddRecord(&group, "r1", "v", 1);
        AddRecord(&group, c.tag, c.attr, 2);
        AddRecord(&group, "r3", "v", 3);
        IXMLDOMElementPtr element = doc.NewElement("G");
        std::string expected;
        // The expected description comes from making the same two calls on a DOM directly, so the
        // test does not depend on the parser's exact wording. A refused tag throws at
        // createElement, and setAttribute is then not reached.
        try {
            IXMLDOMDocumentPtr probe = CreateDomDocument();
            IXMLDOMElementPtr e = probe->createElement(_bstr_t(static_cast<const char*>(G(c.tag))));
            e->setAttribute(_bstr_t(static_cast<const char*>(G(c.attr))), _variant_t("2"));
            ADD_FAILURE() << c.tag << " " << c.attr << " was accepted";
        } catch (const _com_error& e) {
            expected = U(CString(static_cast<const char*>(e.Description())));
        }
        try {
            group.WriteXml(element);
            ADD_FAILURE() << c.tag << " " << c.attr << " was written";
        } catch (const _com_error& e) {
            EXPECT_EQ(U(CString(static_cast<const char*>(e.Description()))), expected) << c.tag << " " << c.attr;
            EXPECT_NE(expected.find(c.attribute ? "attribute" : "element"), std::string::npos) << expected;
        }
        // Neither r2 nor r3 appears. A record with a valid tag but a refused attribute must not
        // leave a bare element behind, and the write ends at the failure instead of going on to
        // later records.
        EXPECT_EQ(Describe(element), "G(r1[v=1])") << c.tag << " " << c.attr;
    }
}

// Groups with names of their own (the same offsets, other texts) and groups sharing one table's names
// write every record under its own name, in one document.
TEST(ParaTable, GroupsWithNamesOfTheirOwnAndSharedNamesWriteEveryRecordItsOwnName) {
    CParaTable table;
    Read(table, "<G1><甲 v=\"1\"/><乙 v=\"2\"/></G1><G2><乙 v=\"3\"/><甲 v=\"4\"/></G2>");
    // 乙 is also a name the first two groups share, while 丙, 丁 and 戊 are not. A name looked up in
    // the wrong group's store would therefore show up as a wrong tag in the result.
    const std::pair<const char*, const char*> ownNames[] = {{"丙", "丁"}, {"乙", "戊"}};
    for (const auto& [first, second] : ownNames) {
        auto* group = new CParaGroup;  // names of its own
        group->m_strName = "G";
        AddRecord(group, first, "v", 5);
        AddRecord(group, second, "v", 6);
        table.m_arrGroups.Add(group);
    }
    Doc project("<工程数据/>");
    IXMLDOMElementPtr section = project.NewElement("S");
    table.WriteXml(section);
    EXPECT_EQ(Describe(section),
              "S(G1(甲[v=1],乙[v=2]),G2(乙[v=3],甲[v=4]),G(丙[v=5],丁[v=6]),G(乙[v=5],戊[v=6]))");
}

// A group that fails to write (its name refused, or one of its records) is not appended: the section
// keeps the groups before it, and the failure carries the DOM's error. Written twice, the same names
// fail again and the same good names pass.
TEST(ParaTable, AGroupThatFailsToWriteLeavesTheGroupsBeforeItAndTheDomsError) {
    if (vorntest::UnderWine()) {
        GTEST_SKIP() << "Wine's MSXML takes a name that is not an XML name in createElement and setAttribute; "
                        "the stand-in and the original platform refuse it";
    }
    struct Case {
        const char* group;
        const char* record;
        const char* refused;  // what the error names
    } cases[] = {{"1坏", "r", "element"}, {"a b", "r", "element"}, {"组", "坏 名", "element"}};
    for (const Case& c : cases) {
        CParaTable table;
        for (const char* name : {"前组", c.group, "后组"}) {
            auto* group = new CParaGroup;
            group->m_strName = G(name);
            AddRecord(group, "记录", "值", 1);
            // This compares pointers, not text. It works because the list copies the pointer
            // c.group itself, so the extra record goes to the middle group. In the third case its
            // first record is fine and its second is refused.
            if (name == c.group) AddRecord(group, c.record, "值", 2);
            table.m_arrGroups.Add(group);
        }
        std::string expected;
        try {
            IXMLDOMDocumentPtr probe = CreateDomDocument();
            // The group name is tried before the record name, as in the write. For 组 the first
            // call passes and the second throws; for the other two cases the first call throws.
            probe->createElement(_bstr_t(static_cast<const char*>(G(c.group))));
            probe->createElement(_bstr_t(static_cast<const char*>(G(c.record))));
            ADD_FAILURE() << c.group << " " << c.record << " was accepted";
        } catch (const _com_error& e) {
            expected = U(CString(static_cast<const char*>(e.Description())));
        }
        EXPECT_NE(expected.find(c.refused), std::string::npos) << expected;
        Doc project("<工程数据/>");
        // The table is not changed between rounds, and each round writes into a new section, so
        // the second round shows whether the first failure left anything behind that alters the
        // outcome.
        for (int round = 0; round < 2; ++round) {
            IXMLDOMElementPtr section = project.NewElement("构件默认数据");
            try {
                table.WriteXml(section);
                ADD_FAILURE() << c.group << " " << c.record << " was written";
            } catch (const _com_error& e) {
                EXPECT_EQ(U(CString(static_cast<const char*>(e.Description()))), expected) << c.group;
            }
            // 后组 is valid but missing, because the write ends at the failing group. In the third
            // case the good record 记录 of 组 is missing too, since a group joins the section as a
            // whole or not at all.
            EXPECT_EQ(Describe(section), "构件默认数据(前组(记录[值=1]))") << c.group << " round " << round;
            project.root->appendChild(section);
        }
        EXPECT_EQ(Describe(project.root), "工程数据(构件默认数据(前组(记录[值=1])),构件默认数据(前组(记录[值=1])))");
    }
}

// Writing needs a parser class of its own, even though the target element already belongs to a
// document. With one class gone the other is used without a message; with both gone the write
// reports by message box and does not throw.
TEST(ParaTable, WithoutAParserTheWritersReportAndLeaveTheirElementEmpty) {
    // Declared first, so it is destroyed last, after the table and the documents below.
    vorntest::ParserClassesRestorer restore;
    CParaTable table;
    // Parsing and creating the documents must come before the classes are switched off. Later
    // elements are still available because they are made from the existing document.
    Read(table, "<G1><a v=\"1\"/></G1><G2><b v=\"2\"/></G2>");
    Doc doc("<工程数据/>");
    IXMLDOMElementPtr section = doc.NewElement("构件默认数据");
    IXMLDOMElementPtr groupElement = doc.NewElement("G1");

    SetComClassAvailable(CLSID_DOMDocument40, false);  // the older parser still serves
    {
        vorntest::MessageLog log;
        table.WriteXml(section);
        EXPECT_TRUE(log.messages().empty());
        EXPECT_EQ(Describe(section), "构件默认数据(G1(a[v=1]),G2(b[v=2]))");
    }
    SetComClassAvailable(CLSID_DOMDocument30, false);
    const std::string message = "无法创建DOMDocument对象，请检查是否安装了MS XML Parser 运行库!";
    section = doc.NewElement("构件默认数据");
    {
        vorntest::MessageLog log;
        table.WriteXml(section);
        // The table has two groups but gives one message, so the check is made once for the whole
        // write and not repeated for each group.
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0].text, message);
        EXPECT_EQ(log.messages()[0].type, static_cast<UINT>(MB_OK));
        EXPECT_EQ(log.messages()[0].kind, MessageKind::AfxMessageBox);
        EXPECT_EQ(Describe(section), "构件默认数据");
    }
    {
        vorntest::MessageLog log;
        // A group written without its table makes the same check itself and likewise leaves its
        // element empty.
        static_cast<CParaGroup*>(table.m_arrGroups[0])->WriteXml(groupElement);
        EXPECT_EQ(log.texts(), (Strings{message}));
        EXPECT_EQ(Describe(groupElement), "G1");
    }
}

// GetData adds to the array it is given and does not clear it, so "keep" stays in front. A caller
// that reuses an array has to empty it first.
TEST(ParaTable, GetDataAppendsOneTripletPerRecordInOrder) {
    CParaTable table;
    Read(table, "<G1><a v=\"1\"/><b v=\"2.5\"/></G1><空/><G2><c v=\"-3\"/></G2>");
    CStringArray out;
    vorntest::Fill(out, {"keep"});
    table.GetData(out);
    EXPECT_EQ(vorntest::ToVector(out), (Strings{"keep", "G1", "a", "1", "G1", "b", "2.5", "G2", "c", "-3"}));
}

TEST(ParaTable, SetDataUpdatesTheFirstMatchOnlyAndIgnoresTheRest) {
    CParaTable table;
    Read(table, "<G1><a v=\"1\"/><b v=\"2\"/><a v=\"3\"/></G1><G2><c v=\"4\"/></G2><G1><d v=\"5\"/><a v=\"6\"/></G1>");
    Set(table, {"G1", "a", "10",      // first a of the first G1
                "G1", "d", "7",       // d lives only in the second G1: unreachable
                "G2", "c", "x",       // not a number: 0
                "G3", "a", "1",       // no such group
                "G1", "zz", "1",      // no such record
                "g1", "b", "1",       // names are case-sensitive
                "G1", "b", "20",
                "G1", "b"});          // incomplete final triplet
    // The search for a group ends at the first one with that name, even if the record is not in
    // it: d stays 5 although the second G1 has it. Text that is no number is still a match and
    // overwrites c with 0.
    EXPECT_EQ(Data(table), (Strings{"G1", "a", "10", "G1", "b", "20", "G1", "a", "3", "G2", "c", "0", "G1", "d", "5",
                                    "G1", "a", "6"}));
    // Two strings or none make no full triplet, so nothing changes. Index 2 is the value of the
    // first record, still 10 from the call above.
    Set(table, {"G1", "a"});
    Set(table, {});
    EXPECT_EQ(Data(table)[2], "10");
}

TEST(ParaTable, SetDataReachesEveryRecordOfALargeTable) {
    std::string content;
    Strings triplets, expected;
    for (int g = 0; g < 50; ++g) {
        content += "<组" + std::to_string(g) + ">";
        for (int r = 0; r < 20; ++r) {
            content += "<参数" + std::to_string(r) + " v=\"0\"/>";
            // The value g * 100 + r is unique because r stays below 20: group 49, record 19 gets
            // 4919. A value set on the wrong record would show.
            expected.insert(expected.end(), {"组" + std::to_string(g), "参数" + std::to_string(r), std::to_string(g * 100 + r)});
        }
        content += "</组" + std::to_string(g) + ">";
    }
    // Copies the triplets from last to first, keeping the three strings of each in order, so the
    // updates arrive in the reverse of the table's order. The condition i >= 3 ends the loop at 0
    // before the unsigned index could wrap.
    for (size_t i = expected.size(); i >= 3; i -= 3) triplets.insert(triplets.end(), expected.begin() + i - 3, expected.begin() + i);
    CParaTable table;
    Read(table, content);
    Set(table, triplets);
    EXPECT_EQ(Data(table), expected);
}

// Handing back the unedited array is not neutral. The texts hold six digits, so 7654321.5 leaves
// as 7.65432e+06 and returns as 7654320, replacing the more exact value in the table.
TEST(ParaTable, GetThenSetTheSameArrayRoundsToSixDigits) {
    CParaTable table;
    Read(table, "<G><a v=\"1.23456789\"/><b v=\"7654321.5\"/></G>");
    CStringArray out;
    table.GetData(out);
    table.SetData(&out);
    const CParaGroup* group = static_cast<const CParaGroup*>(table.m_arrGroups[0]);
    EXPECT_EQ(group->RecordValue(0), 1.23457);
    EXPECT_EQ(group->RecordValue(1), 7.65432e6);
}

TEST(ParaTable, ExportsReachTheProjectTableAndSetTheFlagEvenWithoutAMatch) {
    // The exports take no table argument and work on this project object, so the test puts its
    // data into the project's own table.
    CEngProject* project = GetEngProject();
    Read(project->m_ParaTable, "<G><a v=\"1\"/></G>");
    // Cleared after the read so that a true value below can come from the export alone. The
    // triplet for H matches no group, and the flag must be set all the same.
    project->m_bModified = false;
    std::unique_ptr<CStringArray> none(vorntest::NewArray({"H", "a", "2"}));
    CFVornEngData::SetParaData(none.get());
    EXPECT_TRUE(project->m_bModified);

    std::unique_ptr<CStringArray> some(vorntest::NewArray({"G", "a", "2"}));
    CFVornEngData::SetParaData(some.get());
    CStringArray out;
    CFVornEngData::GetParaData(out);
    EXPECT_EQ(vorntest::ToVector(out), (Strings{"G", "a", "2"}));
    // The project outlives this test, so its table is emptied to keep G from reaching tests that
    // run later in the same process.
    project->m_ParaTable.RemoveAll();
}
