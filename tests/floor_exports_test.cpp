// The floor exports of the two exported classes: the levels of a new project, the modified flag, the
// hand-over of all floors to the calculation-item component, and the project initialisation.
#include <VornProjData.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../siblings/tovrel/TovrelControl.h"
#include "TestSupport.h"
#include "floors/FloorItem.h"
#include "proj/EngProject.h"

using vorntest::G;
using vorntest::U;
using Strings = std::vector<std::string>;

namespace {

// Calls the exported functions on the one process-wide project and reads the effects back through
// the floor data, the modified flag and the calls the tovrel component recorded. Floors travel as
// one flat string array, eleven fields to a floor: id first, name second, drawing file ninth,
// change mark last. Group builds one such run and Concat joins several, both for input and for
// expected output. Seed fills the table behind the exports' back, so a test can start with floors
// while the flag and the call record are still untouched.
Strings Group(const std::string& id, const std::string& name, const std::string& file = "") {
    return {id, name, "3", "", "1", "0", "C20", "M7.5", file, "", "0"};
}

Strings Concat(const std::vector<Strings>& groups) {
    Strings all;
    for (const Strings& g : groups) all.insert(all.end(), g.begin(), g.end());
    return all;
}

Strings FloorData() {
    CStringArray out;
    CFVornEngData::GetFloorData(out);
    return vorntest::ToVector(out);
}

// Expected values are UTF-8 literals from this source, so strings recorded by the component are
// converted before they are compared.
Strings AsUtf8(const std::vector<CString>& v) {
    Strings out;
    for (const CString& s : v) out.push_back(U(s));
    return out;
}

// Puts floors into the table as they are given (no sort, no push, flag untouched).
void Seed(const std::vector<Strings>& groups) {
    CFloorTable& table = GetEngProject()->m_FloorTable;
    table.RemoveAll();
    for (const Strings& g : groups) {
        CStringArray in;
        vorntest::Fill(in, g);
        auto* item = new CFloorItem;
        item->SetData(in);
        table.Add(item);
    }
}

// The project object is process-wide: each test starts from an empty table, the initial levels, a clear
// flag and a fresh component.
class FloorExports : public ::testing::Test {
protected:
    void SetUp() override {
        CEngProject* project = GetEngProject();
        project->m_FloorTable.RemoveAll();
        project->m_FloorTable.SetOutLevel(-450.0);
        project->m_FloorTable.SetNatualLevel(-600.0);
        project->m_bModified = false;
        tovrel::Reset();
    }
};

}  // namespace

// A plain TEST, not one on the fixture: SetUp writes these same two levels itself, which would
// make the check prove nothing about a new project.
TEST(FloorExportsFirstCall, NewProjectHasTheInitialLevelsAndNoFloors) {
    DiscardEngProject();  // as in a process that has not called the library yet
    EXPECT_EQ(CFVornFloorData::GetOutLevel(), -450.0);
    EXPECT_EQ(CFVornFloorData::GetNatualLevel(), -600.0);
    CStringArray out;
    CFVornFloorData::GetAllFloor(out);
    CFVornEngData::GetFloorData(out);
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_FALSE(GetEngProject()->m_bModified);
}

TEST_F(FloorExports, ModifiedFlagRules) {
    struct Case {
        const char* label;
        std::function<void()> call;
        bool sets;
    };
    // Captured by reference in the query rows and shared by them; whatever gathers in it is not
    // checked, only the flag is.
    CStringArray out;
    // The level setters receive the values SetUp already put in place, and they still raise the
    // flag: it marks that a setter was called, not that a value differs. An empty floor array
    // counts as a change too, while SetFloorChange does not, even for a known id.
    const Case cases[] = {
        {"SetFloorData", [] {
             CStringArray in;
             vorntest::Fill(in, Group("n", "5"));
             CFVornEngData::SetFloorData(&in);
         }, true},
        {"SetFloorData empty", [] {
             CStringArray in;
             CFVornEngData::SetFloorData(&in);
         }, true},
        {"SetOutLevel", [] { CFVornFloorData::SetOutLevel(-450.0); }, true},
        {"SetNatualLevel", [] { CFVornFloorData::SetNatualLevel(-600.0); }, true},
        {"InitProj", [] { CFVornEngData::InitProj("P"); }, true},
        {"SetFloorChange known", [] { CFVornFloorData::SetFloorChange("a", 3); }, false},
        {"SetFloorChange unknown", [] { CFVornFloorData::SetFloorChange("zz", 3); }, false},
        {"GetFloorData", [&] { CFVornEngData::GetFloorData(out); }, false},
        {"GetAllFloor", [&] { CFVornFloorData::GetAllFloor(out); }, false},
        {"GetFloorFileName", [] { CFVornFloorData::GetFloorFileName("1"); }, false},
        {"GetFloorName", [] { CFVornFloorData::GetFloorName("a.dwg"); }, false},
        {"GetFloorCont", [&] { CFVornFloorData::GetFloorCont("1", out); }, false},
        {"GetFloorCont2", [&] { CFVornFloorData::GetFloorCont2("a", out); }, false},
        {"GetOutLevel", [] { CFVornFloorData::GetOutLevel(); }, false},
        {"GetNatualLevel", [] { CFVornFloorData::GetNatualLevel(); }, false},
    };
    for (const Case& c : cases) {
        // Seeded again for each row, since SetFloorData replaces the floors and InitProj renames
        // their files, and later rows look up "a", "1" and "a.dwg". The flag is cleared after
        // that, so only the call under test can set it.
        Seed({Group("a", "1", "a.dwg")});
        GetEngProject()->m_bModified = false;
        c.call();
        EXPECT_EQ(GetEngProject()->m_bModified, c.sets) << c.label;
    }
}

// Both floors share the id "a", and only the first takes the mark. A negative mark is stored as
// given.
TEST_F(FloorExports, SetFloorChangeChangesTheMarkOnly) {
    Seed({Group("a", "1"), Group("a", "2")});
    CFVornFloorData::SetFloorChange("a", -5);
    EXPECT_EQ(FloorData(), Concat({{"a", "1", "3", "", "1", "0", "C20", "M7.5", "", "", "-5"}, Group("a", "2")}));
    EXPECT_FALSE(GetEngProject()->m_bModified);
    EXPECT_TRUE(tovrel::TakeCalls().empty());
}

TEST_F(FloorExports, SetFloorDataSortsAndHandsAllFloorsToTheComponent) {
    const Strings given = Concat({{"c", "3", "2.80", "", "1.9", "1e1", "C30", "M5", "", "", "0"},
                                  Group("z", "0"), Group("m", "-1"), Group("d", "地下室")});
    CStringArray in;
    vorntest::Fill(in, given);
    CFVornEngData::SetFloorData(&in);

    // The order is not plainly numeric: "-1" comes after "0", and the name without a number lands
    // beside "0". Numbers are rewritten on the way in: "2.80" becomes "2.8", "1.9" is cut to "1"
    // rather than rounded to "2", and "1e1" becomes "10".
    const Strings sorted = Concat({Group("z", "0"), Group("d", "地下室"), Group("m", "-1"),
                                   {"c", "3", "2.8", "", "1", "10", "C30", "M5", "", "", "0"}});
    EXPECT_EQ(FloorData(), sorted);
    EXPECT_EQ(vorntest::ToVector(in), given);  // the host's array is only read

    const std::vector<tovrel::Call> calls = tovrel::TakeCalls();
    // One call carries all the floors, already sorted and normalised, instead of one call for each
    // floor.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, "Set_FloorData");
    EXPECT_EQ(AsUtf8(calls[0].args), sorted);
    EXPECT_EQ(AsUtf8(tovrel::Floors()), sorted);
}

TEST_F(FloorExports, SetFloorDataWithAnEmptyArrayEmptiesTheTableAndHandsOverNothing) {
    Seed({Group("a", "1")});
    CFVornFloorData::SetOutLevel(12.5);
    // Drops anything recorded during the preparation, so the count below covers SetFloorData
    // alone.
    tovrel::ClearCalls();
    CStringArray in;
    CFVornEngData::SetFloorData(&in);
    EXPECT_TRUE(FloorData().empty());
    EXPECT_TRUE(GetEngProject()->m_bModified);
    EXPECT_EQ(CFVornFloorData::GetOutLevel(), 12.5);
    const std::vector<tovrel::Call> calls = tovrel::TakeCalls();
    // The component is still called, with no arguments, so it learns that the floors are gone. The
    // level set earlier survives the emptying.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, "Set_FloorData");
    EXPECT_TRUE(calls[0].args.empty());
}

// Seed bypasses the exports and SetUp resets the component, so any recorded call would come from
// the functions below. InitProj is among them although it changes the floors' file names.
TEST_F(FloorExports, OnlySetFloorDataInformsTheComponent) {
    Seed({Group("a", "1")});
    CStringArray out;
    CFVornFloorData::SetOutLevel(1);
    CFVornFloorData::SetNatualLevel(2);
    CFVornFloorData::SetFloorChange("a", 1);
    CFVornEngData::InitProj("P");
    CFVornEngData::GetFloorData(out);
    CFVornFloorData::GetAllFloor(out);
    CFVornFloorData::GetFloorCont("1", out);
    CFVornFloorData::GetFloorCont2("a", out);
    EXPECT_TRUE(tovrel::TakeCalls().empty());
}

TEST_F(FloorExports, LevelSettersStoreTheValueExactly) {
    // Values that expose a detour through text or float: 0.1 + 0.2 is not exactly the double 0.3,
    // and -1e-300 would collapse to zero in single precision. The comparisons are exact, without
    // tolerance.
    const double out = 0.1 + 0.2, natural = -1e-300;
    CFVornFloorData::SetOutLevel(out);
    CFVornFloorData::SetNatualLevel(natural);
    EXPECT_EQ(CFVornFloorData::GetOutLevel(), out);
    EXPECT_EQ(CFVornFloorData::GetNatualLevel(), natural);
}

TEST_F(FloorExports, InitProjNamesTheProjectAndRenamesTheDrawingFilesInPlace) {
    Seed({Group("b", "2", "old2.dwg"), Group("a", "-1", "old1.dwg"), Group("c", "屋面", "")});
    CFVornFloorData::SetOutLevel(-1);
    GetEngProject()->m_bModified = false;
    CFVornEngData::InitProj(G("办公楼"));
    EXPECT_TRUE(GetEngProject()->m_bModified);
    EXPECT_EQ(U(CFVornEngData::GetEngName()), "办公楼");
    // Each file becomes project name, underscore, floor number: "-1" keeps its sign, and a name
    // without a number gives 0. The floor that had no file gets one as well. The order stays b, a,
    // c, so nothing is sorted here.
    EXPECT_EQ(FloorData(), Concat({Group("b", "2", "办公楼_2.dwg"), Group("a", "-1", "办公楼_-1.dwg"),
                                   Group("c", "屋面", "办公楼_0.dwg")}));
    // Naming the project leaves the levels alone; -1 would have turned back into -450 if they were
    // reset.
    EXPECT_EQ(CFVornFloorData::GetOutLevel(), -1.0);
    EXPECT_EQ(CFVornFloorData::GetNatualLevel(), -600.0);
}

TEST_F(FloorExports, QueriesAnswerThroughTheExports) {
    CStringArray in;
    vorntest::Fill(in, Concat({Group("i2", "2", "P_2.dwg"), Group("i1", "1", "P_1.dwg"), Group("i0", "0", "P_0.dwg")}));
    CFVornEngData::SetFloorData(&in);
    CStringArray names;
    CFVornFloorData::GetAllFloor(names);
    CFVornFloorData::GetAllFloor(names);
    // GetAllFloor appends to the caller's array without clearing it, so two calls give the three
    // names twice, in sorted order although they were passed in as 2, 1, 0.
    EXPECT_EQ(vorntest::ToVector(names), (Strings{"0", "1", "2", "0", "1", "2"}));
    EXPECT_EQ(CFVornFloorData::GetFloorFileName("1"), "P_1.dwg");
    // The file name is matched without regard to case: "p_2.DWG" finds "P_2.dwg".
    EXPECT_EQ(CFVornFloorData::GetFloorName("p_2.DWG"), "2");
    CStringArray cont, cont2;
    CFVornFloorData::GetFloorCont("0", cont);
    CFVornFloorData::GetFloorCont2("i0", cont2);
    // The two lookups differ in key and layout. GetFloorCont searches by name and returns the name
    // first, with the id moved to the last place but one; GetFloorCont2 searches by id and keeps
    // the order SetFloorData takes.
    EXPECT_EQ(vorntest::ToVector(cont), (Strings{"0", "3", "", "1", "0", "C20", "M7.5", "P_0.dwg", "", "i0", "0"}));
    EXPECT_EQ(vorntest::ToVector(cont2), Group("i0", "0", "P_0.dwg"));
}
