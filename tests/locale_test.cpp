// Numbers under a host locale whose decimal separator is a comma: the document's numbers, the string
// arrays and the drawing file names are written and read in the "C" form whatever the process's locale.
#include <VornProjData.h>
#include <comdef.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>

#include "CommaLocale.h"
#include "FileOpsTestUtil.h"
#include "xmldoc/NumberText.h"

namespace {

using namespace fileopstest;
using vorntest::G;

#define REQUIRE_COMMA_LOCALE(locale)                      \
    vorntest::CommaNumericLocale locale;                  \
    if (!(locale).ok()) GTEST_SKIP() << (locale).why();   \
    do {                                                  \
        char probe[16];                                   \
        std::snprintf(probe, sizeof probe, "%g", 2.85);   \
        ASSERT_STREQ(probe, "2,85");                      \
    } while (0)

std::string Formatted(const char* format, double value) {
    CString text;
    text.Format(format, value);
    return text.str();
}

TEST(CommaLocale, FormatWritesAPointAndTheReadersTakeIt) {
    REQUIRE_COMMA_LOCALE(locale);
    const struct {
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {"%g", 2.85, "2.85"},         {"%g", -0.000125, "-0.000125"}, {"%g", 1234567.0, "1.23457e+06"},
        {"%g", 1e300, "1e+300"},      {"%f", 3.0, "3.000000"},        {"%f", -12345.678, "-12345.678000"},
        {"%.2f", 2.5, "2.50"},        {"%e", 2.85, "2.850000e+00"},   {"%10.3g", 2.85, "      2.85"},
    };
    for (const auto& c : cases) EXPECT_EQ(Formatted(c.format, c.value), c.text) << c.format << " " << c.value;
    CString mixed;
    mixed.Format("%d|%g|%f", 7, 0.5, 0.25);
    EXPECT_EQ(mixed.str(), "7|0.5|0.250000");

    EXPECT_DOUBLE_EQ(ReadDouble("2.85"), 2.85);
    EXPECT_DOUBLE_EQ(ReadDouble("  -1.23457e+006"), -1234570.0);
    EXPECT_DOUBLE_EQ(ReadDouble("2,85"), 2.0);  // a comma is never a decimal separator in a document

    _variant_t text("2.85");
    text.ChangeType(VT_R8);
    EXPECT_DOUBLE_EQ(text.dblVal, 2.85);
    _variant_t number(2.85);
    EXPECT_EQ(vorntest::U(static_cast<const char*>(_bstr_t(number))), "2.85");
}

class CommaLocaleProject : public ProjectTest {};

// Floors with decimals set by the host, saved and opened again under the comma locale: the file holds
// C numbers, every decimal comes back, and the drawing file names carry the number with its point.
TEST_F(CommaLocaleProject, FloorsKeepTheirDecimalsThroughSaveAndOpen) {
    REQUIRE_COMMA_LOCALE(locale);
    OpenFixture("basic.xml");
    std::unique_ptr<CStringArray> floors(vorntest::NewArray({"F1", "2.5", "2.85", "标准层", "1", "12345.678", "C30", "M7.5", "x.dwg", "", "0",
                                          "F2", "-1", "3.3", "地下室", "1", "-3.3", "C35", "M10", "y.dwg", "", "0"}));
    CFVornEngData::SetFloorData(floors.get());
    CFVornFloorData::SetOutLevel(-450.5);
    CFVornEngData::InitProj(G("A"));
    ASSERT_TRUE(CFVornEngData::SaveVornFile(dir.gbk("basic.xml")));

    Node section = LoadTree(dir.file("basic.xml")).Child("工程楼层");
    EXPECT_EQ(section.Attr("室外设计地坪标高"), "-450.5");
    ASSERT_EQ(section.children.size(), 2u);
    const Node& f1 = section.children[section.children[0].Attr("楼层ID") == "F1" ? 0 : 1];
    EXPECT_EQ(f1.Attr("层高"), "2.85");
    EXPECT_EQ(f1.Attr("标高"), "12345.678000");
    EXPECT_EQ(f1.Attr("楼层文件名"), "A_2.5.dwg");

    ASSERT_EQ(CFVornEngData::OpenVornFile(dir.gbk("basic.xml"), false), 1);
    std::vector<std::string> back = Strings(&CFVornEngData::GetFloorData);
    ASSERT_EQ(back.size(), 22u);
    const size_t at = back[0] == "F1" ? 0 : 11, other = 11 - at;
    EXPECT_EQ((std::vector<std::string>(back.begin() + at, back.begin() + at + 11)),
              (std::vector<std::string>{"F1", "2.5", "2.85", "标准层", "1", "12345.7", "C30", "M7.5", "A_2.5.dwg", "", "0"}));
    EXPECT_EQ(back[other + 5], "-3.3");
    EXPECT_EQ(back[other + 8], "A_-1.dwg");
    EXPECT_EQ(CFVornFloorData::GetOutLevel(), -450.5);
}

}  // namespace
