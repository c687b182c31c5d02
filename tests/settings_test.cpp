// Setting lists: attribute order both ways, repeated and empty names, lookup by name, the pair exchange
// of the exports and the ten named values handed to the calculation-item component.
#include <gtest/gtest.h>

#include <msxml.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <VornProjData.h>

#include "../siblings/tovrel/TovrelControl.h"
#include "FileOpsTestUtil.h"
#include "DomFixtures.h"
#include "TestSupport.h"
#include "proj/EngProject.h"
#include "settings/SettingList.h"
#include "xmldoc/XmlDoc.h"

using vorntest::G;
using vorntest::U;
using vorntest::Attributes;
using vorntest::Pairs;
using Doc = vorntest::ScratchDoc;
using Strings = std::vector<std::string>;

namespace {

// Checks CSettingList alone and then through the exports of CFVornEngData. Data and Fill turn a
// list into a flat array of name, value, name, value and back, so that a case can state order and
// content in one line. The project holds two such lists: SetSettingData replaces one, while
// SetProjData and GetProjData work on the other, m_ProjSettingData, from which SetSettingData also
// takes ten values for the component. The last case runs a whole save, to show what a bad name
// does to the file.
Strings Data(CSettingList& list) {
    CStringArray out;
    list.GetData(out);
    return vorntest::ToVector(out);
}

// Goes through SetData, so it replaces what the list held. The inner call needs its namespace,
// since this function hides the helper of the same name.
void Fill(CSettingList& list, const Strings& pairs) {
    CStringArray in;
    vorntest::Fill(in, pairs);
    list.SetData(&in);
}

// The project object is process-wide: each test starts it from empty lists and a clear flag.
class ProjectSettings : public ::testing::Test {
protected:
    void SetUp() override {
        project = GetEngProject();
        project->m_ProjSettings.RemoveAll();
        project->m_ProjSettingData.RemoveAll();
        // The flag must start clear, or the checks that an export sets it would pass without the
        // export doing so.
        project->m_bModified = false;
        tovrel::Reset();
    }
    void TearDown() override { tovrel::Reset(); }

    // The argument lists of the Set_ProjData calls received since the last look, as UTF-8.
    static std::vector<Strings> HandOvers() {
        // TakeCalls empties the record, so a second look returns only newer calls. Calls of other
        // kinds are dropped here and cannot be looked at afterwards.
        std::vector<Strings> out;
        for (const tovrel::Call& call : tovrel::TakeCalls()) {
            if (call.op != "Set_ProjData") continue;
            Strings args;
            for (const CString& arg : call.args) args.push_back(U(arg));
            out.push_back(args);
        }
        return out;
    }

    CEngProject* project = nullptr;
};

}  // namespace

TEST(SettingList, ReadsAttributesInDocumentOrderAfterEmptying) {
    Doc doc("<工程设置 乙=\"2\" a=\"&amp;x\" 甲=\"\" z=\"3\"/>");
    CSettingList list;
    // One old name also occurs in the document: were the list merged and not emptied, "old" would
    // remain or "乙" would appear twice.
    Fill(list, {"old", "1", "乙", "stale"});
    list.ReadXml(doc.root);
    // The entity is resolved to "&x", and an attribute with an empty value stays an item.
    EXPECT_EQ(Data(list), (Strings{"乙", "2", "a", "&x", "甲", "", "z", "3"}));

    Doc bare("<工程设置/>");
    // A section without attributes empties the list too; it does not leave the previous items.
    list.ReadXml(bare.root);
    EXPECT_EQ(list.m_arrItems.GetSize(), 0);
}

TEST(SettingList, WritesInListOrderAndReadsBackTheSame) {
    Doc doc("<工程数据/>");
    CSettingList list;
    Fill(list, {"z", "1", "甲", "中 文", "a", "<&\">", "b", ""});
    IXMLDOMElementPtr section = doc.NewElement("工程设置");
    list.WriteXml(section);
    EXPECT_EQ(Attributes(section), (Pairs{{"z", "1"}, {"甲", "中 文"}, {"a", "<&\">"}, {"b", ""}}));

    // Through the document text and back: same attributes, same order, same text.
    doc.root->appendChild(section);
    // The text is brought to UTF-8, the form of the literals that ScratchDoc gets elsewhere. Going
    // through text also tests the escaping, which reading the same element again would not.
    Doc reread(U(ToMultiByte(doc.root->Getxml())).c_str());
    CSettingList back;
    back.ReadXml(reread.root->GetfirstChild());
    EXPECT_EQ(Data(back), Data(list));

    CSettingList empty;
    IXMLDOMElementPtr bare = doc.NewElement("工程设置");
    empty.WriteXml(bare);
    EXPECT_TRUE(Attributes(bare).empty());
}

TEST(SettingList, RepeatedNameWritesOnceAtTheFirstPlaceWithTheLaterValue) {
    Doc doc("<工程数据/>");
    CSettingList list;
    Fill(list, {"a", "1", "b", "2", "a", "3", "c", "4"});
    IXMLDOMElementPtr section = doc.NewElement("工程设置");
    list.WriteXml(section);
    // Items are set as attributes one after another, and setting an existing attribute changes its
    // value but not its place: a=1, b=2, then a=3 gives a=3, b=2.
    EXPECT_EQ(Attributes(section), (Pairs{{"a", "3"}, {"b", "2"}, {"c", "4"}}));

    CSettingList back;
    back.ReadXml(section);
    // The reread list has three items where the original had four. GetValue returns the first
    // match, so "a" reads as "1" before the save and as "3" after reading back.
    EXPECT_EQ(Data(back), (Strings{"a", "3", "b", "2", "c", "4"}));
}

TEST(SettingList, EmptyNamesStayInMemoryButAreNeverWritten) {
    Doc doc("<工程数据/>");
    CSettingList list;
    Fill(list, {"", "lost", "a", "1", "", "also lost"});
    // A list with empty names therefore shrinks when it is saved and read back: three items here,
    // one in the document.
    EXPECT_EQ(Data(list), (Strings{"", "lost", "a", "1", "", "also lost"}));
    IXMLDOMElementPtr section = doc.NewElement("工程设置");
    list.WriteXml(section);
    EXPECT_EQ(Attributes(section), (Pairs{{"a", "1"}}));
}

TEST(SettingList, NameThatIsNoXmlNameFailsTheWrite) {
    if (vorntest::UnderWine()) {
        GTEST_SKIP() << "Wine's MSXML takes a name that is not an XML name in setAttribute and then writes a "
                        "document it cannot read back; the stand-in and the original platform refuse it";
    }
    // Each breaks the XML name rules in its own way: a digit or hyphen at the start, a blank
    // inside, also between Chinese characters, a markup character, an equals sign.
    for (const char* name : {"1a", "a b", "-x", "<", "a=b", "工 程"}) {
        // A new document for each name, because a failed write leaves its section half filled.
        Doc doc("<工程数据/>");
        CSettingList list;
        Fill(list, {"ok", "1", name, "v", "after", "2"});
        IXMLDOMElementPtr section = doc.NewElement("工程设置");
        // The write is not all or nothing: a caller that catches the error must discard the
        // section.
        EXPECT_THROW(list.WriteXml(section), _com_error) << name;
        // What was set before the failing name stays; nothing after it is written.
        EXPECT_EQ(Attributes(section), (Pairs{{"ok", "1"}})) << name;
    }
}

TEST(SettingList, SetDataReplacesWholeAndIgnoresAnOddFinalName) {
    CSettingList list;
    Fill(list, {"old", "1"});
    // Five strings make two pairs, and the fifth has no value to go with it, so it is dropped.
    Fill(list, {"a", "1", "b", "2", "dangling"});
    EXPECT_EQ(Data(list), (Strings{"a", "1", "b", "2"}));
    // A single string makes no pair, yet the old items still go.
    Fill(list, {"only"});
    EXPECT_EQ(list.m_arrItems.GetSize(), 0);
    Fill(list, {"a", "1"});
    Fill(list, {});
    EXPECT_EQ(list.m_arrItems.GetSize(), 0);
}

TEST(SettingList, GetDataAppendsToWhatTheArrayHolds) {
    CSettingList list;
    Fill(list, {"a", "1", "b", "2"});
    CStringArray out;
    // Three strings put the appended pairs at odd positions, so the result shows that nothing is
    // realigned or cleared. A caller that wants just the list has to pass an empty array.
    vorntest::Fill(out, {"x", "y", "z"});
    list.GetData(out);
    EXPECT_EQ(vorntest::ToVector(out), (Strings{"x", "y", "z", "a", "1", "b", "2"}));
}

TEST(SettingList, SetValueChangesEveryMatchAndGetValueReturnsTheFirst) {
    CSettingList list;
    // The names "A" and "a " are near misses: matching respects case and trailing blanks.
    Fill(list, {"a", "1", "A", "2", "a", "3", "a ", "4"});
    EXPECT_EQ(U(list.GetValue(G("a"))), "1");
    // Items one and three both change, although GetValue would only ever show the first.
    list.SetValue(G("a"), G("新"));
    EXPECT_EQ(Data(list), (Strings{"a", "新", "A", "2", "a", "新", "a ", "4"}));

    list.SetValue(G("missing"), G("x"));
    // SetValue never adds an item; an unknown name is ignored without an error.
    EXPECT_EQ(list.m_arrItems.GetSize(), 4);
    // A missing name reads as empty text, which a caller cannot tell from an item whose value is
    // empty.
    EXPECT_EQ(U(list.GetValue(G("missing"))), "");
    EXPECT_EQ(U(list.GetValue(G(""))), "");
}

TEST_F(ProjectSettings, SettingDataRoundTripsThroughTheExportsAndSetsTheFlag) {
    // The test keeps ownership of the array and frees it after the call, so the export must copy
    // what it needs.
    std::unique_ptr<CStringArray> pairs(vorntest::NewArray({"b", "2", "甲", "中", "a", "1"}));
    CFVornEngData::SetSettingData(pairs.get());
    EXPECT_TRUE(project->m_bModified);
    CStringArray out;
    vorntest::Fill(out, {"keep"});
    CFVornEngData::GetSettingData(out);
    EXPECT_EQ(vorntest::ToVector(out), (Strings{"keep", "b", "2", "甲", "中", "a", "1"}));
}

TEST_F(ProjectSettings, TheTwoListsNeverSeeEachOthersNames) {
    std::unique_ptr<CStringArray> pairs(vorntest::NewArray({"当前楼层", "from settings"}));
    CFVornEngData::SetSettingData(pairs.get());
    EXPECT_EQ(U(CFVornEngData::GetProjData(G("当前楼层"))), "");

    // SetSettingData has set the flag, so it is cleared to see what SetProjData does.
    project->m_bModified = false;
    CFVornEngData::SetProjData(G("当前楼层"), G("from data"));
    EXPECT_TRUE(project->m_bModified);  // set even though no item has the name
    EXPECT_EQ(U(CFVornEngData::GetProjData(G("当前楼层"))), "");
    EXPECT_EQ(project->m_ProjSettingData.m_arrItems.GetSize(), 0);

    // Filled directly, since SetProjData only changes items that are already there.
    Fill(project->m_ProjSettingData, {"当前楼层", "1F"});
    CFVornEngData::SetProjData(G("当前楼层"), G("2F"));
    EXPECT_EQ(U(CFVornEngData::GetProjData(G("当前楼层"))), "2F");
    CStringArray out;
    CFVornEngData::GetSettingData(out);
    // The same name now has a different value in each list, and neither export has touched the
    // other's.
    EXPECT_EQ(vorntest::ToVector(out), (Strings{"当前楼层", "from settings"}));
}

TEST_F(ProjectSettings, HandOverHoldsTenValuesInFixedOrderWithBlanksForMissingNames) {
    // Out of order, one repeated (the first wins), one extra, and no "用户模板文件" or "当前楼层标".
    Fill(project->m_ProjSettingData, {"当前楼层层高", "3.3",  "extra",    "x",     "当前清单编号", "B1",
                                      "清单库文件",   "bl",   "清单计算规则", "br",    "当前定额编号", "Q1",
                                      "定额库文件",   "ql",   "定额计算规则", "qr",    "当前楼层",     "2F",
                                      "当前清单编号", "B2"});
    // This name goes to the other list, so "ignored" must not show up among the values handed
    // over, where "2F" stands.
    std::unique_ptr<CStringArray> pairs(vorntest::NewArray({"当前楼层", "ignored"}));
    CFVornEngData::SetSettingData(pairs.get());
    // The component receives values without names, so position is all that identifies them. The
    // seventh stands for "用户模板文件" and the tenth for "当前楼层标"; both are missing and must be blank,
    // or later values would move up. "B1" comes before "B2" in the list and wins, and "extra" is
    // left out.
    const Strings expected{"B1", "bl", "br", "Q1", "ql", "qr", "", "2F", "3.3", ""};
    EXPECT_EQ(HandOvers(), (std::vector<Strings>{expected}));
    Strings kept;
    for (const CString& value : tovrel::NamedSettings()) kept.push_back(U(value));
    EXPECT_EQ(kept, expected);
}

TEST_F(ProjectSettings, SetProjDataDoesNotHandOverTheNextSetSettingDataDoes) {
    Fill(project->m_ProjSettingData, {"用户模板文件", "old.tpl", "当前楼层标", "A"});
    CFVornEngData::SetProjData(G("用户模板文件"), G("新.tpl"));
    // Until the next SetSettingData the component goes on with the values it got before.
    EXPECT_TRUE(HandOvers().empty());

    // Even an empty list of settings triggers the hand-over, as the values come from the other
    // list.
    std::unique_ptr<CStringArray> empty(vorntest::NewArray({}));
    CFVornEngData::SetSettingData(empty.get());
    // The changed template arrives in seventh place, and the eight names that the list lacks are
    // blank.
    EXPECT_EQ(HandOvers(), (std::vector<Strings>{{"", "", "", "", "", "", "新.tpl", "", "", "A"}}));
}

// Separate from ProjectSettings because a save needs a project folder and an opened document,
// which this base provides.
class SettingsSave : public fileopstest::ProjectTest {};

TEST_F(SettingsSave, NameThatIsNoXmlNameFailsTheSaveAndLeavesTheFileAsItWas) {
    if (vorntest::UnderWine()) {
        GTEST_SKIP() << "Wine's MSXML takes a name that is not an XML name in setAttribute and then writes a "
                        "document it cannot read back; the stand-in and the original platform refuse it";
    }
    OpenFixture("basic.xml");
    const std::string before = File("basic.xml");
    // The good name comes first, so the section is already partly built when "1a" fails.
    std::unique_ptr<CStringArray> pairs(vorntest::NewArray({"定额库文件", "新.lib", "1a", "v"}));
    CFVornEngData::SetSettingData(pairs.get());
    // The error passes through the save to the caller and is not turned into a false result.
    EXPECT_THROW(CFVornEngData::SaveVornFile(CString()), _com_error);
    // The document is built in memory before the file is touched, so a failure while building
    // costs nothing on disk.
    EXPECT_EQ(File("basic.xml"), before);
    EXPECT_FALSE(Exists("basicback1.xml"));

    // With the name dropped the same project saves, and only then the file changes.
    std::unique_ptr<CStringArray> fixed(vorntest::NewArray({"定额库文件", "新.lib"}));
    CFVornEngData::SetSettingData(fixed.get());
    EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
    // The section holds just the one pair: SetSettingData replaced the whole list, and the
    // fixture's other setting is gone.
    EXPECT_EQ(fileopstest::LoadTree(dir.file("basic.xml")).Child("工程设置").attrs,
              (Pairs{{"定额库文件", "新.lib"}}));
}
