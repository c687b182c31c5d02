// Open, save, open again: a project rich in every section comes back the same, and saving it again gives
// the same bytes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <platform_test.h>

#include "FileOpsTestUtil.h"

namespace {

using namespace fileopstest;
using vorntest::G;

// Text holding every character XML escapes, as it stands in an attribute value.
constexpr const char* kSpecialEscaped = "&amp;&lt;&gt;&quot;&apos;";
// The same five characters as above, unescaped and in the same order. The tests expect this form
// after parsing, so the two constants must change together.
constexpr const char* kSpecial = "&<>\"'";

// The format has to take exactly one double. Returning the array builds a std::string from it
// before it goes out of scope.
std::string Num(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// A document with settings, 50 groups of 100 parameter records, 200 floors and a history, with Chinese
// text and XML's special characters in names and values.
std::string RichDocument() {
    std::string s = "<工程数据 Version=\"12.0.0\" ProjType=\"定额版\" ProjName=\"综合楼 ";
    s += kSpecialEscaped;
    s += " 东区\">\n";

    s += "  <工程设置";
    // Each setting shows up as two entries in the project view, name and value, so the value of
    // 设置7 is found at index 2 * 7 + 1 = 15.
    for (int i = 0; i < 20; ++i) s += " 设置" + std::to_string(i) + "=\"值" + std::to_string(i) + kSpecialEscaped + "\"";
    s += "/>\n";

    // Holds the ten settings the program reads by name plus 其他, which is not among those ten and
    // so must survive as an extra attribute.
    s += "  <工程设置数据 清单库文件=\"清单&amp;库.lib\" 当前清单编号=\"Q-01\" 清单计算规则=\"规则&lt;一&gt;\""
         " 当前定额编号=\"D-02\" 定额库文件=\"定额.lib\" 定额计算规则=\"规则二\" 用户模板文件=\"模板 &quot;甲&quot;.tpl\""
         " 当前楼层=\"3\" 当前楼层层高=\"3.3\" 当前楼层标=\"6.6\" 其他=\"&apos;\"/>\n";

    s += "  <构件默认数据>\n";
    for (int g = 0; g < 50; ++g) {
        s += "    <构件" + std::to_string(g) + ">";
        for (int r = 0; r < 100; ++r) {
            // The largest value is 49 * 100 + 99 + 0.25 = 4999.25. That is six digits, so "%g"
            // writes every one of these numbers without rounding.
            s += "<参数" + std::to_string(r) + " 值=\"" + Num("%g", g * 100 + r + 0.25) + "\"/>";
        }
        s += "</构件" + std::to_string(g) + ">\n";
    }
    s += "  </构件默认数据>\n";

    s += "  <工程楼层 室外设计地坪标高=\"-450.5\" 自然地坪标高=\"-600.25\">\n";
    for (int i = 0; i < 200; ++i) {
        // Every floor has eleven attributes, which the test counts on, with 备注 tenth. Floor names
        // start at -2, so the first elevation is 3.3 * -2, written as -6.600000.
        s += "    <楼层 楼层ID=\"ID" + std::to_string(i) + "\" 楼层名称=\"" + std::to_string(i - 2) +
             "\" 层高=\"3.3\" 楼层性质=\"标准层" + kSpecialEscaped + "\" 层数=\"" + std::to_string(1 + i % 3) +
             "\" 标高=\"" + Num("%f", 3.3 * (i - 2)) + "\" 砼编号=\"C30\" 砂浆编号=\"M7.5\" 楼层文件名=\"综合楼" +
             std::to_string(i) + ".dwg\" 备注=\"备注" + kSpecialEscaped + "\" 整理标记=\"" + std::to_string(i % 2) +
             "\"/>\n";
    }
    s += "  </工程楼层>\n";

    // One creation record and two edits, the first of which carries SaveAsVersion where the other
    // has Version.
    s += "  <版本记录>\n"
         "    <CreateRecord Version=\"KA11.0.0\" LastOpenTime=\"2006-7-1 8：30\" CADVerion=\"CAD2000\"/>\n"
         "    <EditRecord SaveAsVersion=\"KB12.0.0\" LastOpenTime=\"2007-3-5 9：7\" CADVerion=\"CAD2002\"/>\n"
         "    <EditRecord Version=\"KA12.9.0\" LastOpenTime=\"2008-1-1 0：0\" CADVerion=\"CAD2002\"/>\n"
         "  </版本记录>\n";
    s += "</工程数据>\n";
    return s;
}

class RoundTripTest : public ProjectTest {};

TEST_F(RoundTripTest, RichProjectComesBackTheSameAndSavesToTheSameBytes) {
    vorntest::WriteFile(dir.file("rich.xml"), RichDocument());
    ASSERT_EQ(1, CFVornEngData::OpenVornFile(dir.gbk("rich.xml"), true));
    ProjectView first = ViewProject();
    EXPECT_EQ(std::string("综合楼 ") + kSpecial + " 东区", first.name);
    // The view is flat: eleven values per floor and three per parameter, so losing one attribute
    // anywhere changes a total.
    EXPECT_EQ(200u * 11, first.floors.size());
    EXPECT_EQ(50u * 100 * 3, first.paras.size());
    EXPECT_EQ(40u, first.settings.size());
    EXPECT_EQ(std::string("值7") + kSpecial, first.settings[15]);
    EXPECT_EQ(std::string("备注") + kSpecial, first.floors[9]);
    EXPECT_EQ("清单&库.lib", U(CFVornEngData::GetProjData(G("清单库文件"))));

    CFVornEngData::SetEngName(G(first.name));
    ASSERT_TRUE(CFVornEngData::SaveVornFile(dir.gbk("first.xml")));
    // Kept in memory for the comparison with the second save.
    std::string firstBytes = File("first.xml");

    ASSERT_EQ(1, CFVornEngData::OpenVornFile(dir.gbk("first.xml"), true));
    // The project now in memory was read from the saved file, so this equality covers both the
    // writer and the reader.
    EXPECT_EQ(first, ViewProject());
    EXPECT_EQ("'", U(CFVornEngData::GetProjData(G("其他"))));
    std::vector<std::string> named;
    for (const CString& v : tovrel::NamedSettings()) named.push_back(U(v));
    EXPECT_EQ((std::vector<std::string>{"Q-01", "清单&库.lib", "规则<一>", "D-02", "定额.lib", "规则二",
                                        "模板 \"甲\".tpl", "3", "3.3", "6.6"}),
              named);

    CFVornEngData::SetEngName(G(first.name));
    ASSERT_TRUE(CFVornEngData::SaveVornFile(dir.gbk("second.xml")));
    // The comparison is between two saves, not with rich.xml, whose layout is the one assembled by
    // hand above.
    EXPECT_EQ(firstBytes, File("second.xml"));

    Node history = LoadTree(dir.file("second.xml")).Child("版本记录");
    // Two rounds of opening and saving leave the history at three records. The middle one is
    // unchanged, and the last carries the test's stamp in place of its 2008 time.
    ASSERT_EQ(3u, history.children.size());
    EXPECT_EQ("KB12.0.0", history.children[1].Attr("SaveAsVersion"));
    EXPECT_EQ(kStamp, history.children[2].Attr("LastOpenTime"));
}

#ifndef _WIN32
// The readers take the DOM's private interface where it answers and the standard calls where it does
// not: every fixture, the sample and the rich project open to the same project and save to the same
// bytes both ways.
TEST_F(RoundTripTest, BothDomPathsOpenAndSaveEveryDocumentAlike) {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, std::string>> documents{{"rich", RichDocument()}};
    for (const auto& entry : fs::directory_iterator(VORN_FIXTURE_DIR)) {
        if (entry.path().extension() == ".xml")
            documents.emplace_back(entry.path().filename().string(), vorntest::ReadFile(entry.path().string()));
    }
    const fs::path sample = fs::path(VORN_FIXTURE_DIR) / ".." / ".." / "examples" / "office-building.xml";
    documents.emplace_back("sample", vorntest::ReadFile(sample.lexically_normal().string()));
    // The rich project and the sample account for two, so at least nine fixtures must have been
    // found. Otherwise the loop could pass after comparing almost nothing.
    ASSERT_GT(documents.size(), 10u);

    struct Outcome {
        int opened;
        ProjectView project;
        std::string saved;
    };
    // Opens and saves one document with the private interface available or hidden. The switch is
    // set before the project is reset and the file opened. Both runs use the same file names, so a
    // difference in the result cannot come from the names.
    auto run = [&](const std::string& bytes, bool hidden) {
        SetPrivateDomInterfaceHidden(hidden);
        FreshProject();
        vorntest::WriteFile(dir.file("in.xml"), bytes);
        // The order of the initialisers matters: a braced list is evaluated from left to right, so
        // the file is opened before the project is viewed.
        Outcome o{CFVornEngData::OpenVornFile(dir.gbk("in.xml"), false), ViewProject(), ""};
        CFVornEngData::SetEngName(G(o.project.name));
        // saved stays empty when the save fails, so the out.xml of an earlier run is never taken
        // for this one's.
        if (CFVornEngData::SaveVornFile(dir.gbk("out.xml"))) o.saved = File("out.xml");
        return o;
    };
    for (const auto& [name, bytes] : documents) {
        const Outcome fast = run(bytes, false);
        const Outcome standard = run(bytes, true);
        EXPECT_EQ(standard.opened, fast.opened) << name;
        // A document that does not open still has to fail alike both ways; only one that opens
        // must produce a save.
        if (fast.opened == 1) {
            EXPECT_FALSE(fast.saved.empty()) << name;
        }
        EXPECT_TRUE(standard.project == fast.project) << name;
        EXPECT_TRUE(standard.saved == fast.saved) << name;  // no dump of whole documents
    }
    // Returns the switch to what the environment asks for, since it would otherwise stay hidden
    // for the tests that follow. The variable counts as set whatever its value.
    SetPrivateDomInterfaceHidden(std::getenv("VORN_TEST_STANDARD_DOM") != nullptr);
}
#endif

}  // namespace
