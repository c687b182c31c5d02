// Opening a project document end to end: results, messages, what the project holds afterwards and what the
// calculation-item component is told.
#include <cstdio>

#include "FileOpsTestUtil.h"

namespace {

using namespace fileopstest;
using vorntest::G;

// Drives OpenVornFile on documents placed in a scratch folder and judges the outcome by its return
// value, the logged messages, the project getters and the calls recorded for the component. Result
// 1 is a success, 0 a general failure, 2 a later program version and 3 a later CAD platform. The
// project is shared state that outlives an open, so many tests open a good document first and
// check what a second open replaces or keeps. Saves are tested here as well, because a failed open
// decides whether the next save may write.
class OpenTest : public ProjectTest {};

TEST_F(OpenTest, ReadsEverySectionAndTellsTheComponentInOrder) {
    CString path = Fixture("basic.xml");
    EXPECT_EQ(1, CFVornEngData::OpenVornFile(path, true));
    EXPECT_TRUE(log.messages().empty());

    EXPECT_EQ("办公楼 A&B", U(CFVornEngData::GetEngName()));
    // Settings come back flat as name and value pairs, in document order.
    EXPECT_EQ((std::vector<std::string>{"定额库文件", "全国2008.lib", "当前楼层", "1"}),
              Strings(&CFVornEngData::GetSettingData));
    EXPECT_EQ("清单2008.lib", U(CFVornEngData::GetProjData(G("清单库文件"))));
    // Component data comes back flat in threes: component, attribute, value.
    EXPECT_EQ((std::vector<std::string>{"梁", "截面宽", "300", "梁", "截面高", "600", "柱", "混凝土", "25"}),
              Strings(&CFVornEngData::GetParaData));
    std::vector<std::string> floors = Strings(&CFVornEngData::GetFloorData);
    // Three floors of eleven strings each make 33, so index 22 (2 * 11) is the name of the third
    // floor. The count is asserted first because the lines below index into the list.
    ASSERT_EQ(33u, floors.size());
    EXPECT_EQ("F0", floors[0]);
    EXPECT_EQ("F2", floors[22]);
    EXPECT_EQ(-300.0, CFVornFloorData::GetOutLevel());
    EXPECT_EQ(-500.0, CFVornFloorData::GetNatualLevel());

    std::vector<tovrel::Call> calls = tovrel::TakeCalls();
    // The component must have settings and floors before it is initialised, so the order is part
    // of the check. The assertion also guards the indexing of the three calls.
    ASSERT_EQ((std::vector<std::string>{"Set_ProjData", "Set_FloorData", "Initial"}), Ops(calls));
    // The settings travel by position: one the document does not give still takes its place as an
    // empty string, which keeps the ten arguments aligned.
    EXPECT_EQ((std::vector<std::string>{"", "清单2008.lib", "", "A-1", "", "规则一", "", "", "", ""}), Args(calls[0]));
    EXPECT_EQ(floors, Args(calls[1]));
    EXPECT_EQ(std::vector<std::string>{U(path)}, Args(calls[2]));
}

// Each way an open fails: its result and message. Every one of them also leaves a project that the plain
// and the temporary save refuse to write, so the document on disk is never replaced by emptied content.
struct OpenFailure {
    const char* fixture;  // null: a document that does not exist beside its archive
    // Passed as the second argument of OpenVornFile; with false the same no_history.xml opens, as
    // a later test shows.
    bool refuseWithoutHistory;
    // Makes both DOM parser classes unavailable for the open, so there is no older parser to fall
    // back on.
    bool noParser;
    int result;
    const char* message;  // null: none
    // Compared only where a message is expected; rows with a null message do not use it.
    MessageKind kind;
};

TEST_F(OpenTest, FailuresGiveTheirResultAndMessageAndRefuseLaterSaves) {
    const OpenFailure cases[] = {
        {nullptr, false, false, 0, nullptr, MessageKind::AfxMessageBox},
        {"not_wellformed.xml", false, false, 0, nullptr, MessageKind::AfxMessageBox},
        {"no_root.xml", false, false, 0, nullptr, MessageKind::AfxMessageBox},
        {"basic.xml", false, true, 0, "请检查是否安装了MS XML 解析器!", MessageKind::AfxMessageBox},
        {"bill_edition.xml", false, false, 0, "定额版不能打开清单版工程!!!", MessageKind::AfxMessageBox},
        {"no_history.xml", true, false, 0, "不能打开工程!(由不兼容版本创建)", MessageKind::AfxMessageBox},
        {"later_version.xml", false, false, 2, "不能打开高版本工程!", MessageKind::AfxMessageBox},
        {"later_cad.xml", false, false, 3, "不能打开高版本CAD平台工程!", MessageKind::AfxMessageBox},
        {"bad_para_record.xml", false, false, 0, "打开属性文件失败，请重新打开工程", MessageKind::MessageBoxA},
    };
    for (const OpenFailure& c : cases) {
        SCOPED_TRACE(c.fixture ? c.fixture : "missing file");
        // A successful open under another name comes first, so each case starts with a filled
        // project and the emptying can be seen.
        OpenFixture("basic.xml", "own.xml");
        CString path = c.fixture ? Fixture(c.fixture, "case.xml") : dir.gbk("case.xml");
        // Keeps the missing-file case independent of its place in the table, since the other cases
        // leave a case.xml behind.
        if (!c.fixture) std::remove(dir.file("case.xml").c_str());
        // The archive is what makes the missing-file case refuse the save: with neither file
        // present the save is allowed, as the next test shows.
        vorntest::WriteFile(dir.file("case.alqy"), "archive");
        std::string before = File("case.xml");

        SetComClassAvailable(CLSID_DOMDocument40, !c.noParser);
        SetComClassAvailable(CLSID_DOMDocument30, !c.noParser);
        EXPECT_EQ(c.result, CFVornEngData::OpenVornFile(path, c.refuseWithoutHistory));
        // The parsers return before any check runs. A failed assertion leaves the test at once,
        // and the next round's OpenFixture needs a parser.
        SetComClassAvailable(CLSID_DOMDocument40, true);
        SetComClassAvailable(CLSID_DOMDocument30, true);

        if (c.message == nullptr) {
            EXPECT_TRUE(log.messages().empty());
        } else {
            ASSERT_EQ(1u, log.messages().size());
            EXPECT_EQ(c.message, log.messages()[0].text);
            EXPECT_EQ(c.kind, log.messages()[0].kind);
            EXPECT_EQ(MB_OK, log.messages()[0].type);
            if (c.kind == MessageKind::MessageBoxA) {
                EXPECT_EQ("提示", log.messages()[0].caption);
            }
        }
        // No floors of own.xml may remain, even where the failure comes while the sections are
        // being read.
        EXPECT_TRUE(Strings(&CFVornFloorData::GetAllFloor).empty());

        // The new name and the component's save flag both give the save a reason to write, so the
        // false result below is a refusal and not a lack of changes.
        CFVornEngData::SetEngName(G("改过的名字"));
        tovrel::SetSaveFlag(true);
        EXPECT_FALSE(CFVornEngData::SaveVornFile(CString()));
        CFVornEngData::SaveAsTempVornFile(dir.gbk("tmp.xml"));
        EXPECT_EQ(before, File("case.xml"));
        // Comparing contents may not tell an absent file from an empty one, so existence is
        // checked too: the missing document must not have been created.
        EXPECT_EQ(c.fixture != nullptr, Exists("case.xml"));
        // A save that writes over a document leaves a back1 copy beside it, so its absence shows
        // that the refusal came before the backup step.
        EXPECT_FALSE(Exists("caseback1.xml"));
        EXPECT_EQ("archive", File("case.alqy"));
        EXPECT_FALSE(Exists("tmp.xml"));
        EXPECT_EQ("改过的名字", U(CFVornEngData::GetEngName()));
        // COM initialisation must be back at the level of the test's main thread on each failing
        // path, or the depth would grow from case to case.
        EXPECT_EQ(vorntest::kMainComDepth, ComInitializeDepth());
        // The next round expects either no message or exactly one, so this round's must go.
        log.clear();
    }
}

// Where neither the document nor its archive is there, a failed open has nothing to protect: the host's
// next save creates the project at the new path.
TEST_F(OpenTest, OpenOfANewPathFailsAndLetsTheSaveCreateIt) {
    // The archive name replaces the extension .xml by .alqy; null means that no archive is checked
    // for that path.
    const struct {
        const char* path;
        const char* archive;
    } cases[] = {{"new.xml", "new.alqy"}, {"new", nullptr}, {"sub/missing/new.xml", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        OpenFixture("basic.xml", "own.xml");
        EXPECT_EQ(0, CFVornEngData::OpenVornFile(dir.gbk(c.path), false));
        EXPECT_TRUE(log.messages().empty());
        CFVornEngData::SetEngName(G("新工程"));
        if (std::string(c.path).find("missing") != std::string::npos) {
            // The save is attempted rather than refused, and the error of the write reaches the
            // caller as an exception.
            EXPECT_THROW(CFVornEngData::SaveVornFile(CString()), _com_error);  // the folder is not there
            continue;
        }
        EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
        EXPECT_EQ("新工程", LoadTree(dir.file(c.path)).Attr("ProjName"));
        if (c.archive != nullptr) {
            EXPECT_TRUE(Exists(c.archive));
        }
        // The failed open has already moved the project to the new path. If it had not, this save
        // would have overwritten own.xml with the new name.
        EXPECT_EQ("办公楼 A&B", LoadTree(dir.file("own.xml")).Attr("ProjName"));
    }
}

TEST_F(OpenTest, SavesAreAllowedAgainAfterALaterSuccessfulOpen) {
    CString later = Fixture("later_version.xml");
    // From here plain saves are refused, until an open succeeds.
    EXPECT_EQ(2, CFVornEngData::OpenVornFile(later, false));
    // The save for another edition names its target explicitly and stays allowed meanwhile.
    EXPECT_TRUE(CFVornEngData::x_SaveVornFile(dir.gbk("other.xml"), 2, CString()));
    EXPECT_EQ(kStamp, LoadTree(dir.file("other.xml")).Child("版本记录").children.back().Attr("LastOpenTime"));

    // This success lifts the refusal; the version and the backup file checked below show that the
    // save really wrote.
    OpenFixture("basic.xml");
    CFVornEngData::SetEngName(G("再开"));
    EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
    EXPECT_EQ("12.9.0", LoadTree(dir.file("basic.xml")).Attr("Version"));
    EXPECT_TRUE(Exists("basicback1.xml"));
}

TEST_F(OpenTest, MissingFileEmptiesTheContentButKeepsTheName) {
    OpenFixture("basic.xml");
    EXPECT_EQ(0, CFVornEngData::OpenVornFile(dir.gbk("nowhere.xml"), false));
    EXPECT_TRUE(log.messages().empty());
    // The name outlives the emptying, unlike the settings, component data and floors checked next.
    EXPECT_EQ("办公楼 A&B", U(CFVornEngData::GetEngName()));
    EXPECT_TRUE(Strings(&CFVornEngData::GetSettingData).empty());
    EXPECT_TRUE(Strings(&CFVornEngData::GetParaData).empty());
    EXPECT_TRUE(Strings(&CFVornEngData::GetFloorData).empty());
    // A setting that is not held reads as an empty string, not as an error.
    EXPECT_EQ("", U(CFVornEngData::GetProjData(G("清单库文件"))));
    EXPECT_TRUE(tovrel::TakeCalls().empty());
}

TEST_F(OpenTest, RootWithoutProjTypeKeepsTheTypeOfAnEarlierOpen) {
    // Supplies the project type that the second document lacks. Without this open the same
    // document is refused, as the next test shows.
    OpenFixture("basic.xml");
    CString path = Fixture("no_projtype.xml");
    EXPECT_EQ(1, CFVornEngData::OpenVornFile(path, false));
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ("无类型", U(CFVornEngData::GetEngName()));
    EXPECT_EQ((std::vector<std::string>{"1"}), Strings(&CFVornFloorData::GetAllFloor));
}

TEST_F(OpenTest, RootWithoutProjTypeInANewProjectIsRefused) {
    // Starts with no type from an earlier open, so the document has nothing to fall back on.
    FreshProject();
    EXPECT_EQ(0, CFVornEngData::OpenVornFile(Fixture("no_projtype.xml"), false));
    EXPECT_EQ(std::vector<std::string>{"定额版不能打开工程!!!"}, log.texts());
    EXPECT_TRUE(tovrel::TakeCalls().empty());
}

TEST_F(OpenTest, DocumentWithoutHistoryOpensWhenTheHostAllowsIt) {
    CString path = Fixture("no_history.xml");
    // The false argument is what lets it open; the failure table passes true for the same document
    // and gets result 0.
    EXPECT_EQ(1, CFVornEngData::OpenVornFile(path, false));
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ((std::vector<std::string>{"当前楼层", "2"}), Strings(&CFVornEngData::GetSettingData));

    // The record the check added reaches the file with the next save.
    tovrel::SetSaveFlag(true);
    ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
    Node history = LoadTree(dir.file("no_history.xml")).Child("版本记录");
    // Exactly one record: the document had none, and the open added a single creation record. The
    // assertion guards the index below.
    ASSERT_EQ(1u, history.children.size());
    EXPECT_EQ("CreateRecord", history.children[0].name);
    // Names, values and their order are all compared, with the attribute names exactly as they are
    // spelled in the document.
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                  {"Version", kProgramVersion}, {"LastOpenTime", kStamp}, {"CADVerion", "CAD2002"}}),
              history.children[0].attrs);
}

TEST_F(OpenTest, DocumentWithOnlyAHistoryHandsEmptySettingsAndFloors) {
    CString path = Fixture("history_only.xml");
    EXPECT_EQ(1, CFVornEngData::OpenVornFile(path, true));
    std::vector<tovrel::Call> calls = tovrel::TakeCalls();
    ASSERT_EQ((std::vector<std::string>{"Set_ProjData", "Set_FloorData", "Initial"}), Ops(calls));
    EXPECT_EQ(std::vector<std::string>(10, ""), Args(calls[0]));
    // The floor call is still made, with an empty list, so the component always gets the full
    // sequence on a successful open.
    EXPECT_TRUE(calls[1].args.empty());
    EXPECT_EQ(std::vector<std::string>{U(path)}, Args(calls[2]));
}

TEST_F(OpenTest, FailureWhileReadingKeepsWhatWasReadAndTellsTheComponentNothing) {
    EXPECT_EQ(0, CFVornEngData::OpenVornFile(Fixture("bad_para_record.xml"), false));
    ASSERT_EQ(1u, log.messages().size());
    EXPECT_EQ("打开属性文件失败，请重新打开工程", log.messages()[0].text);
    EXPECT_EQ("提示", log.messages()[0].caption);
    EXPECT_EQ(MessageKind::MessageBoxA, log.messages()[0].kind);

    // Settings read before the bad component record stay, so a failed open can leave a partly
    // filled project. That is why its saves are refused.
    EXPECT_EQ((std::vector<std::string>{"当前楼层", "2", "定额库文件", "全国2008.lib"}),
              Strings(&CFVornEngData::GetSettingData));
    EXPECT_TRUE(Strings(&CFVornEngData::GetFloorData).empty());
    EXPECT_TRUE(tovrel::TakeCalls().empty());
}

TEST_F(OpenTest, GroundLevelsSurviveAnOpenWithoutLevelAttributes) {
    OpenFixture("basic.xml");
    // These levels differ from the -300 and -500 that basic.xml gives, so finding them afterwards
    // shows they were kept and not read again.
    CFVornFloorData::SetOutLevel(1.25);
    CFVornFloorData::SetNatualLevel(-2.5);
    EXPECT_EQ(1, CFVornEngData::OpenVornFile(Fixture("no_levels.xml"), false));
    EXPECT_EQ(1.25, CFVornFloorData::GetOutLevel());
    EXPECT_EQ(-2.5, CFVornFloorData::GetNatualLevel());
    // The floors do come from the new document, so the open replaced the content and left just the
    // levels alone.
    EXPECT_EQ((std::vector<std::string>{"1"}), Strings(&CFVornFloorData::GetAllFloor));
}

TEST_F(OpenTest, SameDocumentOpenedTwiceGivesTheSameProject) {
    CString path = OpenFixture("basic.xml");
    ProjectView first = ViewProject();
    ASSERT_TRUE(CFVornEngData::x_SaveVornFile(dir.gbk("first.xml"), 0, CString()));

    EXPECT_EQ(1, CFVornEngData::OpenVornFile(path, false));
    // If an open added to the lists instead of starting from empty, the second view would hold
    // records twice.
    EXPECT_EQ(first, ViewProject());
    ASSERT_TRUE(CFVornEngData::x_SaveVornFile(dir.gbk("second.xml"), 0, CString()));
    // The saved files are compared byte for byte, which also covers content that the view does not
    // show.
    EXPECT_EQ(File("first.xml"), File("second.xml"));
    // The refreshed record lived only in memory: the document itself is untouched by the opens.
    EXPECT_EQ(vorntest::ReadFile(vorntest::FixturePath("basic.xml")), File("basic.xml"));
}

TEST_F(OpenTest, ModifiedFlagSurvivesAnOpen) {
    OpenFixture("basic.xml");
    // Sets the modified flag that must still be set after the next open.
    CFVornEngData::SetEngName(G("改名"));
    OpenFixture("basic.xml", "again.xml");
    // The component reports nothing unsaved, so only the flag set before the open makes this save write.
    ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
    // The saved version number is the evidence that the file was written.
    EXPECT_EQ("12.9.0", LoadTree(dir.file("again.xml")).Attr("Version"));
}

}  // namespace
