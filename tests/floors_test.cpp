// Floors: the floor record's two forms, the floor table's exchange, sort and drawing file names, the
// lookups, and the "工程楼层" section of the document.
#include <gtest/gtest.h>

#include <msxml.h>
#include <platform_test.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DomFixtures.h"
#include "TestSupport.h"
#include "floors/FloorItem.h"
#include "floors/FloorTable.h"
#include "floors/FloorTexts.h"
#include "xmldoc/XmlDoc.h"
#include "xmldoc/XmlTexts.h"

using vorntest::G;
using vorntest::U;
using vorntest::Attributes;
using vorntest::Pairs;
using Doc = vorntest::ScratchDoc;
using Strings = std::vector<std::string>;

namespace {

// GetData appends to whatever the array already holds, so a fresh array is used here and the
// result is exactly this record's eleven strings.
Strings Data(CFloorItem& item) {
    CStringArray out;
    item.GetData(out);
    return vorntest::ToVector(out);
}

// The table's strings come as one flat run of eleven per floor in table order, so the string at
// index 11 * i + k is field k of floor i.
Strings Data(CFloorTable& table) {
    CStringArray out;
    table.GetData(out);
    return vorntest::ToVector(out);
}

Strings Names(CFloorTable& table) {
    CStringArray out;
    table.GetAllFloor(out);
    return vorntest::ToVector(out);
}

// Identifiers are read straight from the stored records, so a test can follow single floors
// through a sort even when several share a name. The cast is needed because the array hands back
// untyped pointers.
Strings Ids(CFloorTable& table) {
    Strings ids;
    for (int i = 0; i < table.m_arrFloors.GetSize(); ++i)
        ids.push_back(U(static_cast<CFloorItem*>(table.m_arrFloors[i])->m_strID));
    return ids;
}

// One floor's eleven strings with the given identifier, name and drawing file, the rest fixed.
Strings Group(const std::string& id, const std::string& name, const std::string& file = "") {
    // The order is identifier, name, height, kind, storey count, elevation, concrete grade, mortar
    // grade, drawing file, remark and change mark. SetData goes by position alone, so a string
    // added or dropped here would shift every later field.
    return {id, name, "3", "", "1", "0", "C20", "M7.5", file, "", "0"};
}

// Adds floors in the given order, without sorting.
void AddFloors(CFloorTable& table, const std::vector<Strings>& groups) {
    for (const Strings& g : groups) {
        CStringArray in;
        vorntest::Fill(in, g);
        // Each record is allocated separately because the table stores pointers to records, not
        // the records themselves. This helper keeps no pointer once Add has been called.
        auto* item = new CFloorItem;
        item->SetData(in);
        table.Add(item);
    }
}

// Replaces the floors through SetData (which sorts); floor i gets the identifier "#i".
void SetNames(CFloorTable& table, const Strings& names) {
    CStringArray in;
    // Fill adds to the array without clearing it, so n names build one run of 11 * n strings. The
    // "#i" identifiers record the input position, which equal names alone could not show after
    // sorting.
    for (size_t i = 0; i < names.size(); ++i) vorntest::Fill(in, Group("#" + std::to_string(i), names[i]));
    table.SetData(&in);
}

// The floors of a section made of the given floor elements, read as a table reads them (through the
// DOM's private interface when it answers).
Strings ReadAsSection(const std::string& floors) {
    // This runs the same floor elements through the whole table, so a test can compare the result
    // with what CFloorItem::ReadXml gives for a single element. Both ways must agree.
    CFloorTable table;
    Doc d("<工程楼层>" + floors + "</工程楼层>");
    table.ReadXml(d.root);
    return Data(table);
}

// These follow the same order as the strings of GetData and SetData, and WriteXml must set the
// attributes in this order too.
const Strings kFloorAttributeNames = {"楼层ID", "楼层名称", "层高", "楼层性质", "层数", "标高",
                                      "砼编号", "砂浆编号", "楼层文件名", "备注", "整理标记"};

}  // namespace

// ---- the fixed texts ------------------------------------------------------------------------------------

TEST(FloorTexts, CodePageBytesSpellTheUtf8Beside) {
    // Each fixed text is kept twice, as code page bytes and as UTF-8. A change to one form without
    // the other fails here.
    for (const FixedText& t : kFloorTexts) EXPECT_EQ(U(t.gbk), t.utf8);
}

// ---- floor record ---------------------------------------------------------------------------------------

TEST(FloorItem, NewRecordHoldsTheDefaults) {
    CFloorItem item;
    EXPECT_EQ(Data(item), (Strings{"", "", "0", "", "1", "0", "C20", "M7.5", "", "", "0"}));
}

// The attribute names are near misses: one differs only in letter case, one has an extra character
// and two are cut short. Matching must therefore compare whole names exactly, and an unmatched
// attribute must leave its field at the default.
TEST(FloorItem, ElementWithoutKnownAttributesReadsAsANewRecord) {
    const std::string floors = "<楼层/><楼层 其他=\"5\" 楼层id=\"x\" 层高2=\"1\" 层=\"3\" 楼=\"4\" Level=\"2\"/>";
    Doc d("<r>" + floors + "</r>");
    // Data takes a non-const reference, which a plain temporary cannot bind to. Dereferencing the
    // unique_ptr gives an lvalue that lives until the end of this statement.
    const Strings fresh = Data(*std::make_unique<CFloorItem>());
    Strings twice;
    for (IXMLDOMElementPtr e = FirstChildElement(d.root); e != nullptr; e = NextSiblingElement(e)) {
        CFloorItem item;
        item.ReadXml(e);
        EXPECT_EQ(Data(item), fresh);
        twice.insert(twice.end(), fresh.begin(), fresh.end());
    }
    EXPECT_EQ(ReadAsSection(floors), twice);
}

// Numbers are read as far as they make sense and the rest is dropped: "2.8m" gives 2.8, " 12.5abc"
// gives 12.5 after its leading space, and the storey count "2.7" gives 2 because it is read as an
// integer.
TEST(FloorItem, ReadsAttributesInAnyOrderWithAtofAndAtoi) {
    const std::string floor =
        "<楼层 整理标记=\"-3\" 备注=\"r\" 楼层文件名=\"f.dwg\" 砂浆编号=\"M5\" 砼编号=\"C30\" 标高=\" 12.5abc\" "
        "层数=\"2.7\" 楼层性质=\"标准层\" 层高=\"2.8m\" 楼层名称=\"地下室\" 楼层ID=\"id1\" 未知=\"9\"/>";
    Doc d(floor);
    CFloorItem item;
    item.ReadXml(d.root);
    const Strings expected{"id1", "地下室", "2.8", "标准层", "2", "12.5", "C30", "M5", "f.dwg", "r", "-3"};
    EXPECT_EQ(Data(item), expected);
    EXPECT_EQ(ReadAsSection(floor), expected);
}

// An attribute that is present overwrites its field even when empty, so "old" becomes "", while
// the absent remark stays "kept". The count "0x10" stops at the x and gives 0. The elevation "inf"
// must also give 0, although a C99 atof would return infinity.
TEST(FloorItem, AbsentAttributesKeepTheFieldsAndBadNumbersReadAsZero) {
    Doc d("<楼层 楼层名称=\"\" 层高=\"abc\" 层数=\"0x10\" 标高=\"inf\"/>");
    CFloorItem item;
    item.m_strName = "old";
    item.m_strRemark = "kept";
    item.m_dHeight = 5;
    item.ReadXml(d.root);
    EXPECT_EQ(Data(item), (Strings{"", "", "0", "", "0", "0", "C20", "M7.5", "", "kept", "0"}));
}

TEST(FloorItem, WritesElevenAttributesInOrderWithTheElevationAsPercentF) {
    struct Case {
        double height, level;
        int count, change;
        std::string documentHeight, documentLevel, arrayHeight, arrayLevel;
    };
    // The elevation is the one number whose two forms differ. The document has six decimals, while
    // the string array has six significant digits, so 12345.678 is written as "12345.678000" but
    // exchanged as "12345.7", and 0.0000004 becomes "0.000000" against "4e-07". The smallest int
    // is spelled as a difference because 2147483648 does not fit in an int.
    const Case cases[] = {
        {2.85, 3, 1, 0, "2.85", "3.000000", "2.85", "3"},
        {3, 12345.678, 2, 7, "3", "12345.678000", "3", "12345.7"},
        {1234567, -0.5, -1, -2147483647 - 1, "1.23457e+06", "-0.500000", "1.23457e+06", "-0.5"},
        {0, 0.0000004, 0, 1, "0", "0.000000", "0", "4e-07"},
    };
    for (const Case& c : cases) {
        CFloorItem item;
        item.m_dHeight = c.height;
        item.m_dLevel = c.level;
        item.m_nCount = c.count;
        item.m_nChange = c.change;
        // An emptied field must still be written as an empty attribute. If it were left out,
        // reading it back would give the default "C20" instead of "".
        item.m_strConcrete.Empty();
        item.m_strFileName = G("一层.dwg");
        Doc d;
        IXMLDOMElementPtr e = d.NewElementGbk(kFloorElement);
        item.WriteXml(e);
        const Pairs attrs = Attributes(e);
        const std::string count = std::to_string(c.count), change = std::to_string(c.change);
        EXPECT_EQ(attrs, (Pairs{{"楼层ID", ""}, {"楼层名称", ""}, {"层高", c.documentHeight}, {"楼层性质", ""},
                                {"层数", count}, {"标高", c.documentLevel}, {"砼编号", ""}, {"砂浆编号", "M7.5"},
                                {"楼层文件名", "一层.dwg"}, {"备注", ""}, {"整理标记", change}}));
        EXPECT_EQ(Data(item), (Strings{"", "", c.arrayHeight, "", count, c.arrayLevel, "", "M7.5", "一层.dwg", "",
                                       change}));
    }
}

// The markup characters in the identifier pass through the DOM as plain values here, since nothing
// is serialized. The numbers are chosen to survive both "%g" and "%f", so the two string forms can
// be compared exactly.
TEST(FloorItem, WriteThenReadReproducesTheRecord) {
    CFloorItem item;
    CStringArray in;
    vorntest::Fill(in, {"甲&<>\"'", "一层", "2.85", "框架", "3", "-1.25", "C35", "M10", "A_1.dwg", "备注 x", "4"});
    item.SetData(in);
    Doc d;
    IXMLDOMElementPtr e = d.NewElementGbk(kFloorElement);
    item.WriteXml(e);
    CFloorItem back;
    back.ReadXml(e);
    EXPECT_EQ(Data(back), Data(item));
}

// SetData is all or nothing: ten strings leave the record at its defaults rather than filling ten
// fields. With more than eleven, the first eleven are used and the rest are ignored.
TEST(FloorItem, GetDataAppendsAndSetDataNeedsElevenStrings) {
    const Strings group = {"i", "n", "2.5", "p", "4", "-3", "c", "m", "f", "r", "9"};
    CFloorItem item;
    CStringArray ten;
    vorntest::Fill(ten, Strings(group.begin(), group.end() - 1));
    item.SetData(ten);
    EXPECT_EQ(Data(item), Data(*std::make_unique<CFloorItem>()));

    CStringArray twelve;
    vorntest::Fill(twelve, group);
    twelve.Add("extra");
    item.SetData(twelve);
    EXPECT_EQ(Data(item), group);

    CStringArray out;
    // The string already in the array must stay in front, because the table builds its own flat
    // run by appending record after record to one array.
    out.Add("before");
    item.GetData(out);
    Strings expected = {"before"};
    expected.insert(expected.end(), group.begin(), group.end());
    EXPECT_EQ(vorntest::ToVector(out), expected);
}

// ---- floor table: exchange and sort -------------------------------------------------------------------

TEST(FloorTable, NewTableIsEmptyWithBothGroundLevels) {
    CFloorTable table;
    EXPECT_EQ(table.m_arrFloors.GetSize(), 0);
    // These two levels are what a section without level attributes leaves in a new table, since
    // reading changes a level only when its attribute is present.
    EXPECT_EQ(table.GetOutLevel(), -450.0);
    EXPECT_EQ(table.GetNatualLevel(), -600.0);
    EXPECT_TRUE(Data(table).empty());
}

// The array carries floors only, so the two ground levels must survive every SetData, including
// one with an empty array, which removes all floors. Number texts are normalised on the way: "
// 3.50" returns as "3.5", "+2" as "2", "1e3" as "1000" and "x" as "0".
TEST(FloorTable, SetDataReplacesTheFloorsAndKeepsTheLevels) {
    CFloorTable table;
    table.SetOutLevel(1.5);
    table.SetNatualLevel(-2.25);
    SetNames(table, {"1", "2"});
    CStringArray in;
    vorntest::Fill(in, {"a", "0", " 3.50", "k", "+2", "1e3", "c", "m", "f", "r", "x"});
    table.SetData(&in);
    EXPECT_EQ(Data(table), (Strings{"a", "0", "3.5", "k", "2", "1000", "c", "m", "f", "r", "0"}));
    EXPECT_EQ(table.GetOutLevel(), 1.5);
    EXPECT_EQ(table.GetNatualLevel(), -2.25);

    CStringArray empty;
    table.SetData(&empty);
    EXPECT_TRUE(Data(table).empty());
    EXPECT_EQ(table.GetOutLevel(), 1.5);
}

// Only whole groups of eleven make a floor. With 11 + 10 = 21 strings there is still one floor,
// and three strings alone give none.
TEST(FloorTable, SetDataIgnoresAFinalIncompleteGroup) {
    for (int extra : {1, 5, 10}) {
        CFloorTable table;
        CStringArray in;
        vorntest::Fill(in, Group("a", "1"));
        for (int i = 0; i < extra; ++i) in.Add("2");
        table.SetData(&in);
        EXPECT_EQ(Ids(table), (Strings{"a"})) << extra << " strings after the whole group";
    }
    CFloorTable table;
    CStringArray in;
    vorntest::Fill(in, {"a", "1", "3"});
    table.SetData(&in);
    EXPECT_EQ(table.m_arrFloors.GetSize(), 0);
}

// Sorting has two steps. The first floor named "0" found after position 0 is brought to the front;
// if there is none, the floor at position 0 stays there whatever its name. Then everything from
// position 1 on is sorted by CompareFloorNames, which is why {"3", "1", "2"} comes back unchanged.
TEST(FloorTable, SortFloors) {
    struct Case {
        const char* label;
        Strings names;
        Strings expectedNames;
        Strings expectedIds;  // checked when not empty: floor i of the input has the identifier "#i"
    };
    // Equal names can change places. In {"0", "2", "2", "1"}, the smallest name after position 0
    // is "1" (#3), which is swapped with the first "2" (#1). That puts #1 behind #2, giving #0,
    // #3, #2, #1. Numbers inside a name compare by value, so "1 2" precedes "1 10", while " 5"
    // comes before both because a space sorts below the digits.
    const Case cases[] = {
        {"mixed signs", {"3", "0", "-1", "10", "2", "-2", "1"}, {"0", "-2", "-1", "1", "2", "3", "10"}, {}},
        {"no floor 0 keeps the first", {"3", "1", "2"}, {"3", "1", "2"}, {}},
        {"Chinese-led names first", {"0", "1", "屋面", "-1", "地下室", "A"}, {"0", "地下室", "屋面", "-1", "1", "A"}, {}},
        {"3 before 3-5", {"0", "3-5", "3"}, {"0", "3", "3-5"}, {}},
        {"3-4 before 3-5", {"0", "3-5", "3-4"}, {"0", "3-4", "3-5"}, {}},
        {"2 before 10", {"0", "10", "2"}, {"0", "2", "10"}, {}},
        {"larger negatives first", {"0", "-9", "-10", "-1-2", "-1"}, {"0", "-10", "-9", "-1-2", "-1"}, {}},
        {"names with spaces", {"0", "10", " 5", "3", "1 10", "1 2", "1"}, {"0", " 5", "1", "1 2", "1 10", "3", "10"}, {}},
        {"non-numeric names by bytes", {"0", "b", "B", "a1", "a", ""}, {"0", "", "B", "a", "a1", "b"}, {}},
        {"equal names: selection sort is not stable", {"0", "2", "2", "1"}, {"0", "1", "2", "2"}, {"#0", "#3", "#2", "#1"}},
        {"equal names keep order when nothing passes them", {"0", "1", "1", "2"}, {"0", "1", "1", "2"}, {"#0", "#1", "#2", "#3"}},
        {"first 0 after position 0 is moved", {"1", "0", "0"}, {"0", "0", "1"}, {"#1", "#2", "#0"}},
        {"position 0 is not looked at", {"0", "1", "0"}, {"0", "0", "1"}, {"#2", "#0", "#1"}},
        {"single floor", {"5"}, {"5"}, {}},
        {"empty", {}, {}, {}},
    };
    for (const Case& c : cases) {
        CFloorTable table;
        SetNames(table, c.names);
        EXPECT_EQ(Names(table), c.expectedNames) << c.label;
        // An empty list means the identifiers are not checked, so a case that cares about the
        // order of equal names has to fill it in.
        if (!c.expectedIds.empty()) {
            EXPECT_EQ(Ids(table), c.expectedIds) << c.label;
        }
    }
}

// The result is exactly -1, 0 or 1, and swapping the arguments flips the sign, as the "2" and "10"
// pair shows. The sort depends on that to give a consistent order.
TEST(FloorTable, CompareFloorNamesAndNumbers) {
    CFloorTable t;
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"2", "10", -1}, {"10", "2", 1}, {"7", "7", 0}, {"-10", "-9", -1}, {"-9", "-10", 1},
        {"-1", "1", -1}, {"-", "-", 0}, {"-", "-1", 1}, {"", "", 0}, {"", "0", -1},
        {"99999999999", "2", 1},  // a run beyond int is taken at its limit, never overflowed
        {"-99999999999", "-2", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(t.CompareFloorNames(G(c.a), G(c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(t.CompareFloorNames(G("地下室"), G("-5")), -1);
    // The last argument is a zero-based position in both strings. From position 1, "a12" against
    // "a9" compares 12 with 9 and gives 1.
    EXPECT_EQ(t.CompareNumbersAt("a12", "a9", 1), 1);
    // The space at position 1 is not skipped. Skipping it, as atoi would, gives 12 against 9 and
    // the opposite answer.
    EXPECT_EQ(t.CompareNumbersAt("a 12", "a9", 1), -1);
    // A position past the end of both strings counts as equal. When just one string has ended, as
    // "5" has at position 1, the ended one comes first.
    EXPECT_EQ(t.CompareNumbersAt("5", "12", 3), 0);
    EXPECT_EQ(t.CompareNumbersAt("5", "12", 1), -1);
}

// The file name is the project name, "_", the number at the start of the floor name, and ".dwg".
// "3-5" stops at the second part and gives 3, and "屋面" has no number and gives 0, the same file as
// floor "0". Zeros are dropped only after the decimal point, so "100" and "10" keep theirs.
TEST(FloorTable, InitFileNames) {
    struct Case {
        const char* project;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"A", "1", "A_1.dwg"},
        {"A", "10", "A_10.dwg"},
        {"A", "2.5", "A_2.5.dwg"},
        {"A", "2.05", "A_2.05.dwg"},
        {"A", "-1", "A_-1.dwg"},
        {"A", "-0.5", "A_-0.5.dwg"},
        {"A", "0", "A_0.dwg"},
        {"A", "屋面", "A_0.dwg"},
        {"A", "0.0001", "A_0.dwg"},
        {"A", "3-5", "A_3.dwg"},
        {"A", "100", "A_100.dwg"},
        {"A", "0.1", "A_0.1.dwg"},
        {"办公楼", "2", "办公楼_2.dwg"},
        {"", "1", "_1.dwg"},
        // The name is kept whole: only the number is cut, so floors keep distinct drawing files.
        {"P.000", "1", "P.000_1.dwg"},
        {"P.0001", "2.5", "P.0001_2.5.dwg"},
        {"B10", "2.5", "B10_2.5.dwg"},
    };
    for (const Case& c : cases) {
        CFloorTable table;
        // The record starts with another drawing file, so a floor that InitFileNames skipped would
        // show up as "old.dwg".
        AddFloors(table, {Group("x", c.name, "old.dwg")});
        table.InitFileNames(G(c.project));
        EXPECT_EQ(table.GetFloorFileName(G(c.name)), G(c.expected)) << c.project << " / " << c.name;
    }
}

// Names are derived from the floor name alone, so two floors named "2" get the same file. The call
// neither sorts nor merges them, and any earlier file name is replaced.
TEST(FloorTable, InitFileNamesRenamesEveryFloorInPlace) {
    CFloorTable table;
    AddFloors(table, {Group("a", "2", "x"), Group("b", "1", "y"), Group("c", "2", "z")});
    table.InitFileNames("P.000");
    EXPECT_EQ(Ids(table), (Strings{"a", "b", "c"}));
    Strings files;
    for (int i = 0; i < table.m_arrFloors.GetSize(); ++i)
        files.push_back(U(static_cast<CFloorItem*>(table.m_arrFloors[i])->m_strFileName));
    EXPECT_EQ(files, (Strings{"P.000_2.dwg", "P.000_1.dwg", "P.000_2.dwg"}));
}

// ---- lookups -------------------------------------------------------------------------------------------

TEST(FloorQueries, EmptyTableAnswersNothing) {
    // With no floors, even the empty key finds nothing. The array lookups must leave the caller's
    // array as it was, and the string lookups return an empty string.
    CFloorTable table;
    CStringArray out;
    out.Add("kept");
    table.GetAllFloor(out);
    table.GetFloorCont("", out);
    table.GetFloorCont2("", out);
    table.SetFloorChange("", 5);
    EXPECT_EQ(vorntest::ToVector(out), (Strings{"kept"}));
    EXPECT_EQ(table.GetFloorFileName(""), "");
    EXPECT_EQ(table.GetFloorName(""), "");
}

// Keys are compared without trimming, so " 1" does not find floor "1". The empty string is an
// ordinary key that finds the floor whose name is empty, not a wildcard. Duplicates are settled by
// table order.
TEST(FloorQueries, FirstMatchWinsAndKeysAreExact) {
    CFloorTable table;
    AddFloors(table, {Group("i1", "1", "a.dwg"), Group("i2", "1", "b.dwg"), Group("i1", "2", "c.dwg"),
                      Group("", "", "e.dwg")});
    EXPECT_EQ(table.GetFloorFileName("1"), "a.dwg");
    EXPECT_EQ(table.GetFloorFileName("2"), "c.dwg");
    EXPECT_EQ(table.GetFloorFileName(""), "e.dwg");
    EXPECT_EQ(table.GetFloorFileName(" 1"), "");
    EXPECT_EQ(table.GetFloorFileName("3"), "");

    CStringArray out;
    table.GetFloorCont("1", out);
    EXPECT_EQ(vorntest::ToVector(out), (Strings{"1", "3", "", "1", "0", "C20", "M7.5", "a.dwg", "", "i1", "0"}));
    out.RemoveAll();
    table.GetFloorCont2("i1", out);
    EXPECT_EQ(vorntest::ToVector(out), Group("i1", "1", "a.dwg"));

    // Two floors carry "i1", the first and the third. Only the first may get the mark, and an
    // unknown identifier must change nothing.
    table.SetFloorChange("i1", -7);
    table.SetFloorChange("nobody", 9);
    out.RemoveAll();
    table.GetData(out);
    const Strings all = vorntest::ToVector(out);
    // Four floors give 44 strings, and the change mark is the last of each eleven, at indexes 10,
    // 21, 32 and 43. The size is asserted first because the lines below index without a check.
    ASSERT_EQ(all.size(), 44u);
    EXPECT_EQ(all[10], "-7");
    EXPECT_EQ(all[21], "0");
    EXPECT_EQ(all[32], "0");  // the second floor with that identifier is not reached
    EXPECT_EQ(all[43], "0");
}

// GetFloorCont looks up by name and starts with it, moving the identifier to the tenth place, just
// before the change mark. GetFloorCont2 looks up by identifier and keeps the GetData order. A
// caller that mixes them up reads every field but the last from the wrong place.
TEST(FloorQueries, ContAndCont2GiveTheSameValuesInTwoOrders) {
    CFloorTable table;
    AddFloors(table, {{"id", "地下一层", "2.85", "车库", "2", "-4.5", "C30", "M5", "B1.dwg", "注", "3"}});
    CStringArray byName, byId;
    byName.Add("x");
    table.GetFloorCont(G("地下一层"), byName);
    table.GetFloorCont2("id", byId);
    EXPECT_EQ(vorntest::ToVector(byName),
              (Strings{"x", "地下一层", "2.85", "车库", "2", "-4.5", "C30", "M5", "B1.dwg", "注", "id", "3"}));
    EXPECT_EQ(vorntest::ToVector(byId), (Strings{"id", "地下一层", "2.85", "车库", "2", "-4.5", "C30", "M5", "B1.dwg", "注", "3"}));
}

// Folding case byte by byte would damage double-byte characters: lowering the second byte of 81 41
// gives 81 61, a different character. The search for 丄X.DWG would then stop at the third floor and
// return "cn" instead of "cn2". Second bytes must therefore be passed over.
TEST(FloorQueries, GetFloorNameFoldsAsciiLettersOnly) {
    CFloorTable table;
    // 丄 is 81 41 and 乤 is 81 61: their second bytes are the letters A and a.
    AddFloors(table, {Group("1", "one", "A_1.dwg"), Group("2", "two", "A_1.DWG"), Group("3", "cn", "乤X.Dwg"),
                      Group("4", "cn2", "丄x.dwg")});
    EXPECT_EQ(table.GetFloorName("a_1.dwg"), "one");
    EXPECT_EQ(table.GetFloorName("A_1.DWG"), "one");
    EXPECT_EQ(U(table.GetFloorName(G("乤x.DWG"))), "cn");
    EXPECT_EQ(U(table.GetFloorName(G("丄X.DWG"))), "cn2");
    EXPECT_EQ(table.GetFloorName("A_2.dwg"), "");
    EXPECT_EQ(table.GetFloorFileName("ONE"), "");  // the other lookups are exact
    // Folding must work on copies, because the stored file names have to keep the case they were
    // given.
    Strings files;
    for (int i = 0; i < table.m_arrFloors.GetSize(); ++i)
        files.push_back(U(static_cast<CFloorItem*>(table.m_arrFloors[i])->m_strFileName));
    EXPECT_EQ(files, (Strings{"A_1.dwg", "A_1.DWG", "乤X.Dwg", "丄x.dwg"}));
}

TEST(FloorQueries, EveryGetAppends) {
    CFloorTable table;
    AddFloors(table, {Group("a", "1"), Group("b", "2")});
    CStringArray out;
    table.GetAllFloor(out);
    table.GetAllFloor(out);
    EXPECT_EQ(vorntest::ToVector(out), (Strings{"1", "2", "1", "2"}));
    table.GetData(out);
    table.GetFloorCont("2", out);
    table.GetFloorCont2("a", out);
    // Nothing is cleared between calls: 4 names, 2 * 11 strings from GetData and 11 from each
    // single-floor lookup add up to 48.
    EXPECT_EQ(out.GetSize(), 4 + 22 + 11 + 11);
}

// ---- the section ---------------------------------------------------------------------------------------

TEST(FloorSection, NewTableWritesBothLevelsAndNoChildren) {
    CFloorTable table;
    Doc d;
    IXMLDOMElementPtr section = d.NewElementGbk(kFloorSection);
    table.WriteXml(section);
    EXPECT_EQ(Attributes(section), (Pairs{{"室外设计地坪标高", "-450"}, {"自然地坪标高", "-600"}}));
    // A table without floors must leave the section truly childless, with no text or placeholder
    // node.
    EXPECT_EQ(section->GetfirstChild(), nullptr);
}

// Levels are written with six significant digits, unlike a floor's elevation, so -1234.567 becomes
// "-1234.57" and the lost digit does not return on reading. Neither AddFloors nor WriteXml sorts,
// so "b" stays ahead of "a".
TEST(FloorSection, WritesLevelsAsPercentGAndFloorsInTableOrder) {
    CFloorTable table;
    table.SetOutLevel(-1234.567);
    table.SetNatualLevel(1e7);
    AddFloors(table, {Group("b", "2"), Group("a", "1")});
    Doc d;
    IXMLDOMElementPtr section = d.NewElementGbk(kFloorSection);
    table.WriteXml(section);
    EXPECT_EQ(Attributes(section), (Pairs{{"室外设计地坪标高", "-1234.57"}, {"自然地坪标高", "1e+07"}}));
    Strings tags, ids;
    ForEachChildElement(section, [&](const IXMLDOMElementPtr& e) {
        tags.push_back(U(ToMultiByte(e->GettagName())));
        Strings names;
        for (const auto& a : Attributes(e)) names.push_back(a.first);
        EXPECT_EQ(names, kFloorAttributeNames);
        ids.push_back(Attributes(e)[0].second);
    });
    EXPECT_EQ(tags, (Strings{"楼层", "楼层"}));
    EXPECT_EQ(ids, (Strings{"b", "a"}));
    CFloorTable back;
    back.ReadXml(section);
    EXPECT_DOUBLE_EQ(back.GetOutLevel(), -1234.57);
    EXPECT_DOUBLE_EQ(back.GetNatualLevel(), 1e7);
}

// Through a saved file, so the serializer's escaping and the text conversion are part of the trip.
TEST(FloorSection, RoundTripThroughAFile) {
    CFloorTable table;
    table.SetOutLevel(-0.45);
    table.SetNatualLevel(-0.6);
    AddFloors(table, {{"id&1", "地下室 <B1>", "3.3", "\"车库\"", "1", "-3.3", "C30", "M'5", "a&b.dwg", "x < y > z", "1"},
                      {"id2", "0", "4.5", "", "1", "0", "C20", "M7.5", "", "", "0"},
                      {"id3", "屋面", "2.85", "顶层", "12", "12345.678", "C25", "M10", "屋面.dwg", "", "-2"}});
    const Strings before = Data(table);

    vorntest::TempDir dir;
    {
        // The first document lives in its own block and is released before the file is loaded, so
        // everything read below comes from the disk and not from the tree still in memory.
        Doc d;
        IXMLDOMElementPtr root = d.NewElementGbk(kRootElement);
        d.doc->appendChild(root);
        IXMLDOMElementPtr section = d.NewElementGbk(kFloorSection);
        table.WriteXml(section);
        root->appendChild(section);
        d.doc->save(_variant_t(static_cast<const char*>(dir.gbk("floors.xml"))));
    }
    Doc loaded;
    ASSERT_EQ(loaded.doc->load(_variant_t(static_cast<const char*>(dir.gbk("floors.xml")))), VARIANT_TRUE);
    IXMLDOMElementPtr section = SelectSection(loaded.doc, kFloorSection);
    ASSERT_NE(section, nullptr);
    CFloorTable back;
    back.ReadXml(section);
    // The floor names here are not in sorted order, so this also needs reading to leave the order
    // alone. Sorting would move floor "0" to the front.
    EXPECT_EQ(Data(back), before);
    EXPECT_EQ(back.GetOutLevel(), -0.45);
    EXPECT_EQ(back.GetNatualLevel(), -0.6);
    // The string arrays show this elevation as "12345.7" both before and after, so comparing them
    // could not reveal a loss. The field itself is checked because the document keeps six
    // decimals.
    EXPECT_DOUBLE_EQ(static_cast<CFloorItem*>(back.m_arrFloors[2])->m_dLevel, 12345.678);
}

// Old floors go away even when the section has none, but a level changes only if its attribute is
// present. Children are read until the first one that is not an element, so a comment, text or
// processing instruction hides every floor after it. The tag name of a child is not checked, and
// nested elements are not read as floors.
TEST(FloorSection, ReadReplacesFloorsInDocumentOrderAndKeepsAbsentLevels) {
    struct Case {
        const char* label;
        std::string xml;
        Strings ids;
        double outLevel, naturalLevel;
    };
    const Case cases[] = {
        {"no attributes, no children", "<工程楼层/>", {}, 1, 2},
        {"only the natural level", "<工程楼层 自然地坪标高=\"-7.5\"><楼层 楼层ID=\"a\"/></工程楼层>", {"a"}, 1, -7.5},
        {"a third attribute is ignored",
         "<工程楼层 自然地坪标高=\"4\" 室外设计地坪标高=\"3m\" 其他=\"8\" 自然地坪标高x=\"9\"/>", {}, 3, 4},
        {"out of order names stay as read",
         "<工程楼层>\n  <楼层 楼层ID=\"c\" 楼层名称=\"3\"/>\n  <楼层 楼层ID=\"a\" 楼层名称=\"1\"/>\n</工程楼层>", {"c", "a"}, 1, 2},
        {"comment first ends the reading", "<工程楼层><!--x--><楼层 楼层ID=\"a\"/><楼层 楼层ID=\"b\"/></工程楼层>", {}, 1, 2},
        {"comment after the second floor",
         "<工程楼层><楼层 楼层ID=\"a\"/><楼层 楼层ID=\"b\"/><!--x--><楼层 楼层ID=\"c\"/></工程楼层>", {"a", "b"}, 1, 2},
        {"text ends the reading", "<工程楼层><楼层 楼层ID=\"a\"/>t<楼层 楼层ID=\"b\"/></工程楼层>", {"a"}, 1, 2},
        {"processing instruction ends the reading", "<工程楼层><?pi x?><楼层 楼层ID=\"a\"/></工程楼层>", {}, 1, 2},
        {"other-named child is a floor", "<工程楼层><楼层 楼层ID=\"a\"/><房间 楼层ID=\"b\"><x/></房间></工程楼层>", {"a", "b"}, 1, 2},
    };
    for (const Case& c : cases) {
        CFloorTable table;
        // 1 and 2 differ from a new table's -450 and -600, so a level that was reset to its
        // default could not pass for one that was kept.
        table.SetOutLevel(1);
        table.SetNatualLevel(2);
        AddFloors(table, {Group("old", "1")});
        Doc d(c.xml);
        table.ReadXml(d.root);
        EXPECT_EQ(Ids(table), c.ids) << c.label;
        EXPECT_EQ(table.GetOutLevel(), c.outLevel) << c.label;
        EXPECT_EQ(table.GetNatualLevel(), c.naturalLevel) << c.label;
    }
}

// Floors created while reading a section must start from the same defaults as a new record: here
// only the name is given, and the storey count is still 1.
TEST(FloorSection, ReadFloorsTakeTheDefaultsOfANewRecord) {
    CFloorTable table;
    Doc d("<工程楼层><楼层 楼层名称=\"2\"/></工程楼层>");
    table.ReadXml(d.root);
    EXPECT_EQ(Data(table), (Strings{"", "2", "0", "", "1", "0", "C20", "M7.5", "", "", "0"}));
}

// WriteXml needs a parser class of its own even though the section element already exists. When
// neither version can be created, it must show one message and leave the section without levels as
// well as floors, not half written.
TEST(FloorSection, WithoutAParserTheUserIsToldAndTheSectionStaysEmpty) {
    CFloorTable table;
    AddFloors(table, {Group("a", "1")});
    Doc d;  // made while the parser is still there
    IXMLDOMElementPtr section = d.NewElementGbk(kFloorSection);
    vorntest::MessageLog log;
    SetComClassAvailable(CLSID_DOMDocument40, false);
    SetComClassAvailable(CLSID_DOMDocument30, false);
    table.WriteXml(section);
    // Both classes are switched back on before the first ASSERT. A failed ASSERT leaves the test
    // at once, and the switches would otherwise stay off for the tests that follow.
    SetComClassAvailable(CLSID_DOMDocument40, true);
    SetComClassAvailable(CLSID_DOMDocument30, true);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].text, kNoParserMessage.utf8);
    EXPECT_EQ(log.messages()[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(log.messages()[0].kind, MessageKind::AfxMessageBox);
    EXPECT_TRUE(Attributes(section).empty());
    EXPECT_EQ(section->GetfirstChild(), nullptr);
}

// Losing just the newer parser must go unnoticed by the user: WriteXml falls back to the older
// one, shows no message and writes both levels and the floor.
TEST(FloorSection, WritesWithTheOlderParserAlone) {
    CFloorTable table;
    AddFloors(table, {Group("a", "1")});
    Doc d;
    IXMLDOMElementPtr section = d.NewElementGbk(kFloorSection);
    vorntest::MessageLog log;
    SetComClassAvailable(CLSID_DOMDocument40, false);
    table.WriteXml(section);
    SetComClassAvailable(CLSID_DOMDocument40, true);
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(Attributes(section).size(), 2u);
    EXPECT_NE(FirstChildElement(section), nullptr);
}
