// The exported interface: what the product library exports, the first call, the name operations and the
// assignment operators.
#include <VornProjData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "TestSupport.h"
#include "proj/EngProject.h"

using vorntest::G;
using vorntest::U;

namespace {

// The demangled names of the functions the product library defines in its dynamic symbol table.
std::set<std::string> ExportedSymbols() {
#ifdef _WIN32
    // The DLL's export table as objdump -p lists it, demangled, written by the build (cmake/ExportTable.cmake).
    std::set<std::string> names;
    // If the table file is missing, getline fails at once and the set stays empty, which the
    // calling test treats as a failure to read.
    std::ifstream table(std::string(VORN_BINARY_DIR) + "/src/VornProjData.exports");
    for (std::string line; std::getline(table, line);) {
        // For a line of nothing but line ends, find_last_not_of gives npos, and npos + 1 wraps to
        // 0, so the whole line is erased and skipped below. "f()\r" has its last kept character at
        // 2 and is cut from 3.
        line.erase(line.find_last_not_of("\r\n") + 1);
        if (!line.empty()) names.insert(line);
    }
    return names;
#else
    std::string cmd = std::string("nm -D --defined-only -C \"") + VORN_BINARY_DIR + "/src/libVornProjData.so\"";
    std::set<std::string> names;
    FILE* p = popen(cmd.c_str(), "r");
    // A command that starts but fails, for instance because nm is not installed, prints no
    // symbols, so it too ends in an empty set.
    if (p == nullptr) return names;
    char line[4096];
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        s.erase(s.find_last_not_of("\r\n") + 1);
        // "<address> <type> <name>"
        size_t first = s.find(' ');
        // A missing first space is carried on as npos, because npos + 1 would restart the search
        // at 0. With a 16-digit address, first is 16, second is 18 and the name starts at 19.
        size_t second = first == std::string::npos ? first : s.find(' ', first + 1);
        if (second == std::string::npos) continue;
        // Takes the rest of the line, not the next word: demangled parameter lists contain spaces,
        // as in "(CString, bool)".
        names.insert(s.substr(second + 1));
    }
    pclose(p);
    return names;
#endif
}

}  // namespace

// A demangled name carries the parameter types, so a changed signature fails here just like a
// removed function. Return types are not part of it.
TEST(Exports, ProductExportsExactlyTheTwoClasses) {
    const std::set<std::string> expected = {
        "CFVornEngData::OpenVornFile(CString, bool)",
        "CFVornEngData::SaveVornFile(CString)",
        "CFVornEngData::SaveAsTempVornFile(CString)",
        "CFVornEngData::x_SaveVornFile(CString, int, CString)",
        "CFVornEngData::InitProj(CString)",
        "CFVornEngData::GetEngName()",
        "CFVornEngData::SetEngName(CString)",
        "CFVornEngData::GetSettingData(CStringArray&)",
        "CFVornEngData::SetSettingData(CStringArray*)",
        "CFVornEngData::SetProjData(CString, CString)",
        "CFVornEngData::GetProjData(CString)",
        "CFVornEngData::GetParaData(CStringArray&)",
        "CFVornEngData::SetParaData(CStringArray*)",
        "CFVornEngData::GetFloorData(CStringArray&)",
        "CFVornEngData::SetFloorData(CStringArray*)",
        "CFVornEngData::operator=(CFVornEngData const&)",
        "CFVornFloorData::GetAllFloor(CStringArray&)",
        "CFVornFloorData::GetFloorFileName(CString)",
        "CFVornFloorData::GetFloorName(CString)",
        "CFVornFloorData::GetFloorCont(CString, CStringArray&)",
        "CFVornFloorData::GetFloorCont2(CString, CStringArray&)",
        "CFVornFloorData::SetFloorChange(CString, int)",
        "CFVornFloorData::SetOutLevel(double)",
        "CFVornFloorData::SetNatualLevel(double)",
        "CFVornFloorData::GetOutLevel()",
        "CFVornFloorData::GetNatualLevel()",
        "CFVornFloorData::operator=(CFVornFloorData const&)",
    };
    std::set<std::string> actual = ExportedSymbols();
    // Stops here on an empty set, so a failed read is not reported as every function missing.
    ASSERT_FALSE(actual.empty()) << "could not read the dynamic symbol table of libVornProjData.so";
    // The linker may add its own markers (no C++ names); everything with "::" or "(" must be ours.
    std::set<std::string> functions;
    for (const std::string& s : actual)
        if (s.find('(') != std::string::npos || s.find("::") != std::string::npos) functions.insert(s);
    // Set equality works both ways: an additional export fails as well as a missing one.
    EXPECT_EQ(functions, expected);
}

TEST(Exports, FirstCallCreatesTheProjectWithItsInitialState) {
    DiscardEngProject();  // as in a process that has not called the library yet
    // This getter comes before GetEngProject so that an exported function is the first to need the
    // project after the discard.
    EXPECT_EQ(U(CFVornEngData::GetEngName()), "");
    CEngProject* project = GetEngProject();
    ASSERT_NE(project, nullptr);
    // A second call must give the same object, since the tests reach the state behind the exported
    // functions through this pointer.
    EXPECT_EQ(project, GetEngProject());
    EXPECT_FALSE(project->m_bModified);
    EXPECT_EQ(U(project->m_strEdition), "定额版");
    EXPECT_DOUBLE_EQ(CFVornFloorData::GetOutLevel(), -450.0);
    EXPECT_DOUBLE_EQ(CFVornFloorData::GetNatualLevel(), -600.0);
    CStringArray out;
    CFVornEngData::GetSettingData(out);
    CFVornEngData::GetParaData(out);
    CFVornEngData::GetFloorData(out);
    CFVornFloorData::GetAllFloor(out);
    EXPECT_EQ(out.GetSize(), 0);
}

TEST(Exports, NameOperationsSetTheModifiedFlag) {
    for (const char* name : {"", "办公楼 A&B", "plain"}) {
        // Cleared in every round, otherwise the flag left by the previous name would satisfy the
        // check. The empty name must set it too.
        GetEngProject()->m_bModified = false;
        CFVornEngData::SetEngName(G(name));
        EXPECT_EQ(U(CFVornEngData::GetEngName()), name);
        EXPECT_TRUE(GetEngProject()->m_bModified) << name;
    }
}

TEST(Exports, LevelsComeBackExactly) {
    GetEngProject()->m_bModified = false;
    // The sum is about -0.099999999999, so rounding to a few decimals on the way would show.
    // EXPECT_EQ allows no tolerance, unlike EXPECT_DOUBLE_EQ.
    CFVornFloorData::SetOutLevel(-0.1 + 1e-12);
    EXPECT_EQ(CFVornFloorData::GetOutLevel(), -0.1 + 1e-12);
    EXPECT_TRUE(GetEngProject()->m_bModified);
    // Cleared again so that the second setter has to set the flag itself.
    GetEngProject()->m_bModified = false;
    // Passing through a float would return 123456.7890625.
    CFVornFloorData::SetNatualLevel(123456.789);
    EXPECT_EQ(CFVornFloorData::GetNatualLevel(), 123456.789);
    EXPECT_TRUE(GetEngProject()->m_bModified);
}

TEST(Exports, AssignmentOperatorsChangeNothing) {
    CFVornEngData::SetEngName(G("工程"));
    // Must follow SetEngName, which sets the flag; from here on only the assignments could set it.
    GetEngProject()->m_bModified = false;
    CFVornEngData a, b;
    CFVornFloorData c, d;
    // Comparing addresses shows that the operator returns its left operand itself and not a copy.
    EXPECT_EQ(&(a = b), &a);
    EXPECT_EQ(&(c = d), &c);
    EXPECT_EQ(U(CFVornEngData::GetEngName()), "工程");
    EXPECT_FALSE(GetEngProject()->m_bModified);
}
