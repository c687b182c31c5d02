// The save for another edition or CAD platform end to end: the document for each target, the component
// call, and a project left as it was.
#include "FileOpsTestUtil.h"

namespace {

using namespace fileopstest;
using vorntest::G;

// Adds nothing to ProjectTest; it only gives these tests a suite name of their own.
class XSaveTest : public ProjectTest {};

using Attrs = std::vector<std::pair<std::string, std::string>>;

// Writes the same open project twice, first with the save for edition 0 and then with the plain
// save, and compares the two trees. Since the state in memory is the same for both, the version
// history is the only place where they may differ.
TEST_F(XSaveTest, OwnEditionIsThePlainDocumentWithASaveAsRecord) {
    CString own = OpenFixture("basic.xml");
    CFVornEngData::SetEngName(G("另存"));
    EXPECT_TRUE(CFVornEngData::x_SaveVornFile(dir.gbk("x0.xml"), 0, CString()));
    EXPECT_EQ(vorntest::kMainComDepth, ComInitializeDepth());
    // Taking the calls also empties the record: the list checked after the plain save holds one
    // SaveAll, not two.
    std::vector<tovrel::Call> calls = tovrel::TakeCalls();
    ASSERT_EQ(std::vector<std::string>{"SaveAll"}, Ops(calls));
    EXPECT_EQ(std::vector<std::string>{U(dir.gbk("x0.xml"))}, Args(calls[0]));

    // Path and modified flag are unchanged: the plain save writes the own file without asking the
    // component, and the history it writes has no save-as record.
    ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
    EXPECT_EQ((std::vector<std::string>{"GetComponent", "SaveAll", "Get_save_flag"}), Ops(tovrel::TakeCalls()));

    Node other = LoadTree(dir.file("x0.xml"));
    Node plain = LoadTree(dir.file("basic.xml"));
    EXPECT_EQ(plain.attrs, other.attrs);
    // An assertion, not an expectation, because the loop below uses one index for both child
    // lists.
    ASSERT_EQ(plain.ChildNames(), other.ChildNames());
    for (size_t i = 0; i < plain.children.size(); ++i) {
        // The history is one record longer in the save-as document, so it is compared on its own
        // below.
        if (plain.children[i].name == "版本记录") continue;
        EXPECT_EQ(plain.children[i].attrs, other.children[i].attrs) << plain.children[i].name;
        EXPECT_EQ(plain.children[i].children.size(), other.children[i].children.size()) << plain.children[i].name;
    }
    std::vector<Node> plainHistory = plain.Child("版本记录").children;
    std::vector<Node> otherHistory = other.Child("版本记录").children;
    // The sizes are asserted first because the checks below index up to otherHistory[2].
    ASSERT_EQ(2u, plainHistory.size());
    ASSERT_EQ(3u, otherHistory.size());
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(plainHistory[i].attrs, otherHistory[i].attrs);
    EXPECT_EQ("EditRecord", otherHistory[2].name);
    // The call passed an empty platform name, and the record shows CAD2006 in its place.
    EXPECT_EQ((Attrs{{"SaveAsVersion", kProgramVersion}, {"LastOpenTime", kStamp}, {"CADVerion", "CAD2006"}}),
              otherHistory[2].attrs);

    // Judged by its save-as record, the document is one of a later CAD platform.
    EXPECT_EQ(3, CFVornEngData::OpenVornFile(dir.gbk("x0.xml"), false));
    EXPECT_EQ(std::vector<std::string>{"不能打开高版本CAD平台工程!"}, log.texts());
}

// Edition 1 changes more than the stamp: the project type becomes 清单版, three settings are blanked,
// and 历史清单 and 项目特征 are added between the history and 具体数据. The test ends by showing that all this
// happened to the written document only.
TEST_F(XSaveTest, BillEditionGetsItsTypeBlankedSettingsAndExtraSections) {
    OpenFixture("basic.xml");
    EXPECT_TRUE(CFVornEngData::x_SaveVornFile(dir.gbk("x1.xml"), 1, CString("CAD2010")));
    std::vector<tovrel::Call> calls = tovrel::TakeCalls();
    ASSERT_EQ(std::vector<std::string>{"x_Writexml"}, Ops(calls));
    EXPECT_EQ(std::vector<std::string>{U(dir.gbk("x1.xml"))}, Args(calls[0]));

    Node doc = LoadTree(dir.file("x1.xml"));
    EXPECT_EQ((Attrs{{"Version", "12.9.0"}, {"ProjType", "清单版"}, {"ProjName", "办公楼 A&B"}}), doc.attrs);
    EXPECT_EQ((std::vector<std::string>{"工程设置", "工程设置数据", "构件默认数据", "工程楼层", "版本记录", "历史清单",
                                        "项目特征", "具体数据"}),
              doc.ChildNames());
    for (const char* empty : {"历史清单", "项目特征", "具体数据"}) {
        EXPECT_TRUE(doc.Child(empty).attrs.empty()) << empty;
        EXPECT_TRUE(doc.Child(empty).children.empty()) << empty;
    }
    // The setting the project held keeps its place with an empty value; the two it lacked follow.
    EXPECT_EQ((Attrs{{"清单库文件", ""},
                     {"当前定额编号", "A-1"},
                     {"定额计算规则", "规则一"},
                     {"当前清单编号", ""},
                     {"清单计算规则", ""}}),
              doc.Child("工程设置数据").attrs);
    // The save-as record is appended, so it is the last child of the history.
    const Node& stamp = doc.Child("版本记录").children.back();
    EXPECT_EQ("KB12.9.0", stamp.Attr("SaveAsVersion"));
    EXPECT_EQ("CAD2010", stamp.Attr("CADVerion"));

    // The project's own settings are as before.
    EXPECT_EQ("清单2008.lib", U(CFVornEngData::GetProjData(G("清单库文件"))));
    // Saving to the project's own file and reading it back shows that neither the blanked value
    // nor the two added settings reached the project.
    CFVornEngData::SetEngName(G("原样"));
    ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
    EXPECT_EQ((Attrs{{"清单库文件", "清单2008.lib"}, {"当前定额编号", "A-1"}, {"定额计算规则", "规则一"}}),
              LoadTree(dir.file("basic.xml")).Child("工程设置数据").attrs);
}

// Targets other than the bill-of-quantities edition: the project type stays, the stamp and the component
// call follow the target.
struct TargetCase {
    int edition;
    // Empty asks for the default, which the stamp then shows as CAD2006.
    const char* cad;
    // A prefix chosen by the edition, then the version: KA for 0, New for a number that is neither
    // 0 nor 1, so -7 is treated like 2.
    const char* stampVersion;
    const char* stampCad;
    const char* call;
};

TEST_F(XSaveTest, OtherTargetsStampTheirCodeAndCallTheirComponentSave) {
    const TargetCase cases[] = {
        {0, "", "KA12.9.0", "CAD2006", "SaveAll"},
        {2, "CAD2002", "New12.9.0", "CAD2002", "x_Writexml"},
        {-7, "平台X", "New12.9.0", "平台X", "x_Writexml"},
    };
    OpenFixture("basic.xml");
    // The three saves share one open project and overwrite one target file, so anything a save
    // left behind in the project would show up in the next round.
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.edition);
        EXPECT_TRUE(CFVornEngData::x_SaveVornFile(dir.gbk("target.xml"), c.edition, G(c.cad)));
        EXPECT_EQ(std::vector<std::string>{c.call}, Ops(tovrel::TakeCalls()));
        Node doc = LoadTree(dir.file("target.xml"));
        EXPECT_EQ("定额版", doc.Attr("ProjType"));
        EXPECT_EQ((std::vector<std::string>{"工程设置", "工程设置数据", "构件默认数据", "工程楼层", "版本记录", "具体数据"}),
                  doc.ChildNames());
        EXPECT_EQ("清单2008.lib", doc.Child("工程设置数据").Attr("清单库文件"));
        // Two records of the project plus one stamp. In the second and third rounds a higher count
        // would mean that an earlier stamp had stayed in the project.
        ASSERT_EQ(3u, doc.Child("版本记录").children.size());
        const Node& stamp = doc.Child("版本记录").children.back();
        EXPECT_EQ(c.stampVersion, stamp.Attr("SaveAsVersion"));
        EXPECT_EQ(c.stampCad, stamp.Attr("CADVerion"));
    }
}

// With a project that was only initialised, the type is empty and the history section is written
// without any record, not even the save-as record that an opened project gets.
TEST_F(XSaveTest, ProjectNeverOpenedIsWrittenWithAnEmptyType) {
    FreshProject();
    CFVornEngData::InitProj(G("新建"));
    EXPECT_TRUE(CFVornEngData::x_SaveVornFile(dir.gbk("new.xml"), 0, CString()));
    Node doc = LoadTree(dir.file("new.xml"));
    EXPECT_EQ((Attrs{{"Version", "12.9.0"}, {"ProjType", ""}, {"ProjName", "新建"}}), doc.attrs);
    EXPECT_TRUE(doc.Child("版本记录").children.empty());
    EXPECT_EQ(std::vector<std::string>{"SaveAll"}, Ops(tovrel::TakeCalls()));
}

TEST_F(XSaveTest, NoParserWritesNothingAndReturnsFalse) {
    // The project is opened while a parser can still be created; both classes are switched off
    // only afterwards, so the failure falls into the save.
    OpenFixture("basic.xml");
    SetComClassAvailable(CLSID_DOMDocument40, false);
    SetComClassAvailable(CLSID_DOMDocument30, false);
    EXPECT_FALSE(CFVornEngData::x_SaveVornFile(dir.gbk("x.xml"), 1, CString()));
    EXPECT_EQ(std::vector<std::string>{"请检查是否安装了MS XML 解析器!"}, log.texts());
    // The failing path must also give back the COM initialisation it took, or the depth would
    // differ from the one the tests start with.
    EXPECT_EQ(vorntest::kMainComDepth, ComInitializeDepth());
    EXPECT_FALSE(Exists("x.xml"));
    EXPECT_TRUE(tovrel::TakeCalls().empty());
    // Edition 1 blanks this setting in its document, so the value still being here shows that the
    // failed save did not touch the project.
    EXPECT_EQ("清单2008.lib", U(CFVornEngData::GetProjData(G("清单库文件"))));
}

}  // namespace
