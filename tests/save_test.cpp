// The plain save end to end: when it writes, what it writes, the component's save and the backups.
#include <filesystem>

#include "FileOpsTestUtil.h"

namespace {

using namespace fileopstest;
using vorntest::G;

// Adds a name search of the project folder to ProjectTest, so a test can show that no backup at
// all appeared, under whatever name, and not just that one expected file is absent.
class SaveTest : public ProjectTest {
protected:
    // Names of the files in the project folder that hold text.
    std::vector<std::string> FilesContaining(const std::string& text) const {
        std::vector<std::string> found;
        // Looks at the folder itself, not at subfolders, and in no fixed order: callers test the
        // result for emptiness and must sort it before comparing lists.
        for (const auto& entry : std::filesystem::directory_iterator(vorntest::Path(dir.path()))) {
            std::string name = entry.path().filename().u8string();
            if (name.find(text) != std::string::npos) found.push_back(name);
        }
        return found;
    }
};

// An empty component list makes the save refuse with false before anything else: GetComponent is
// the one call the component sees, and neither its flag nor SaveAll is reached.
TEST_F(SaveTest, EmptyComponentListSavesAndCopiesNothing) {
    OpenFixture("basic.xml");
    CFVornEngData::SetEngName(G("新名字"));
    tovrel::SetComponents({});
    EXPECT_FALSE(CFVornEngData::SaveVornFile(CString()));
    EXPECT_EQ(std::vector<std::string>{"GetComponent"}, Ops(tovrel::TakeCalls()));
    // Byte equality with the fixture shows that the new name did not reach the disk, although the
    // project was modified.
    EXPECT_EQ(vorntest::ReadFile(vorntest::FixturePath("basic.xml")), File("basic.xml"));
    EXPECT_TRUE(FilesContaining("back1").empty());
    EXPECT_FALSE(Exists("basic.alqy"));

    // The modified flag was kept: with components listed the same save writes.
    tovrel::SetComponents({CString("C1")});
    EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
    EXPECT_EQ("新名字", LoadTree(dir.file("basic.xml")).Attr("ProjName"));
}

#ifndef _WIN32
// The document, the archive and both backups lie in one folder, which is flushed once, after the last
// rename and before the save returns; so is it for the save for another edition and the temporary save.
TEST_F(SaveTest, TheProjectFolderIsFlushedOncePerSave) {
    OpenFixture("basic.xml");
    // The first round creates the archive and the backups, the second replaces files that already
    // exist. Each round sets a different name, because an unmodified project would skip the
    // writing.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CFVornEngData::SetEngName(G(round == 0 ? "新名" : "又一名"));
        // The counter runs on across saves, so each check takes the difference around a single
        // call.
        const unsigned before = FolderFlushCount();
        ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
        EXPECT_EQ(1u, FolderFlushCount() - before);
        for (const char* name : {"basic.xml", "basic.alqy", "basicback1.xml", "basicback1.alqy"}) {
            EXPECT_TRUE(Exists(name)) << name;
        }
        EXPECT_EQ(File("basic.xml"), File("basicback1.xml"));
    }
    unsigned before = FolderFlushCount();
    ASSERT_TRUE(CFVornEngData::x_SaveVornFile(dir.gbk("x.xml"), 0, CString()));
    EXPECT_EQ(1u, FolderFlushCount() - before);
    EXPECT_TRUE(Exists("x.xml") && Exists("x.alqy"));
    // The temporary save: the copy with its archive, reworked, then the project's own two files.
    before = FolderFlushCount();
    CFVornEngData::SaveAsTempVornFile(dir.gbk("t.xml"));
    EXPECT_EQ(1u, FolderFlushCount() - before);
    EXPECT_TRUE(Exists("t.xml") && Exists("t.alqy"));
}
#endif

TEST_F(SaveTest, WritesVersionTypeNameAndExactlySixSectionsInOrder) {
    CString path = OpenFixture("basic.xml");
    // The name holds the five characters XML reserves, so reading it back unchanged below proves
    // that they are escaped on writing.
    CFVornEngData::SetEngName(G("新名字 <\"'&>"));
    EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
    // Each COM initialization made by the save must be matched by its release, or the depth would
    // differ from the one the main thread started with.
    EXPECT_EQ(vorntest::kMainComDepth, ComInitializeDepth());
    EXPECT_TRUE(log.messages().empty());

    std::vector<tovrel::Call> calls = tovrel::TakeCalls();
    // The project is modified, so the component is not asked beforehand whether it has unsaved
    // data; the flag is read once, after SaveAll. This is an ASSERT because calls[1] is used next.
    ASSERT_EQ((std::vector<std::string>{"GetComponent", "SaveAll", "Get_save_flag"}), Ops(calls));
    // SaveAll is given the document's path, not the archive's; the component derives the .alqy
    // name from it.
    EXPECT_EQ(std::vector<std::string>{U(path)}, Args(calls[1]));

    Node root = LoadTree(dir.file("basic.xml"));
    EXPECT_EQ("工程数据", root.name);
    // The attributes are compared as a list of pairs, so their order is part of the expected
    // format too.
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                  {"Version", "12.9.0"}, {"ProjType", "定额版"}, {"ProjName", "新名字 <\"'&>"}}),
              root.attrs);
    EXPECT_EQ((std::vector<std::string>{"工程设置", "工程设置数据", "构件默认数据", "工程楼层", "版本记录", "具体数据"}),
              root.ChildNames());
    // The sixth section is written as an empty element: it must be present, but carries no
    // attributes or children.
    EXPECT_TRUE(root.children[5].attrs.empty());
    EXPECT_TRUE(root.children[5].children.empty());

    EXPECT_EQ((std::vector<std::string>{"定额库文件", "当前楼层"}), root.children[0].AttrNames());
    EXPECT_EQ((std::vector<std::string>{"梁", "柱"}), root.children[2].ChildNames());
    EXPECT_EQ(3u, root.children[3].children.size());
    const Node& history = root.children[4];
    ASSERT_EQ((std::vector<std::string>{"CreateRecord", "EditRecord"}), history.ChildNames());
    EXPECT_EQ(kStamp, history.children[1].Attr("LastOpenTime"));
    EXPECT_EQ("2007-3-5 9：7", history.children[0].Attr("LastOpenTime"));

    EXPECT_EQ(File("basic.xml"), File("basicback1.xml"));
    EXPECT_EQ(File("basic.alqy"), File("basicback1.alqy"));
    // Without this check, two empty archives would satisfy the comparison above.
    EXPECT_FALSE(File("basic.alqy").empty());
}

TEST_F(SaveTest, UnmodifiedProjectIsNotRewrittenButBackedUp) {
    OpenFixture("basic.xml");
    CFVornEngData::SetEngName(G("存过"));
    // This save clears the modified flag, on which the rest of the test depends; if it fails, the
    // later checks mean nothing.
    ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
    tovrel::ClearCalls();

    // Put other bytes in place: a rewrite would replace them.
    vorntest::WriteFile(dir.file("basic.xml"), "<marker/>");
    vorntest::WriteFile(dir.file("basic.alqy"), "archive");
    EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
    // With the project unmodified, the first flag query asks whether the component has unsaved
    // data, and its false answer skips SaveAll. The second comes after that decision, as in a save
    // that writes.
    EXPECT_EQ((std::vector<std::string>{"GetComponent", "Get_save_flag", "Get_save_flag"}), Ops(tovrel::TakeCalls()));
    EXPECT_EQ("<marker/>", File("basic.xml"));
    EXPECT_EQ("<marker/>", File("basicback1.xml"));
    EXPECT_EQ("archive", File("basicback1.alqy"));
    EXPECT_EQ(vorntest::kMainComDepth, ComInitializeDepth());

    // Without a companion archive only the document is backed up.
    std::filesystem::remove(vorntest::Path(dir.file("basic.alqy")));
    // The earlier backup has to go as well, or its mere presence would hide whether this save made
    // a new one.
    std::filesystem::remove(vorntest::Path(dir.file("basicback1.alqy")));
    vorntest::WriteFile(dir.file("basic.xml"), "<marker2/>");
    EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
    EXPECT_EQ("<marker2/>", File("basicback1.xml"));
    EXPECT_FALSE(Exists("basicback1.alqy"));
}

// An archive the component could not read is left as it is by its save, which keeps the data unsaved:
// the document is saved and backed up, but the archive's backup, maybe the last good copy, is kept.
TEST_F(SaveTest, AnArchiveTheComponentCouldNotReadKeepsItsBackup) {
    Fixture("basic.xml");
    // The damaged archive must be in place before the open, since it is the component's reading at
    // that point that marks it unreadable. The open still returns 1.
    vorntest::WriteFile(dir.file("basic.alqy"), "damaged, not an archive");
    vorntest::WriteFile(dir.file("basicback1.alqy"), "the last good copy");
    EXPECT_EQ(1, CFVornEngData::OpenVornFile(dir.gbk("basic.xml"), false));
    CFVornEngData::SetEngName(G("存过"));
    tovrel::ClearCalls();
    log.clear();
    EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
    // SaveAll is called but declines to write and leaves the flag set; the query after it is how
    // the save can tell that this archive should not be backed up.
    EXPECT_EQ((std::vector<std::string>{"GetComponent", "SaveAll", "Get_save_flag"}), Ops(tovrel::TakeCalls()));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"计算项数据文件 " + dir.file("basic.alqy") + " 无法读取，未保存，以免覆盖原文件"});
    EXPECT_EQ("存过", LoadTree(dir.file("basic.xml")).Attr("ProjName"));
    EXPECT_EQ(File("basic.xml"), File("basicback1.xml"));
    EXPECT_EQ("damaged, not an archive", File("basic.alqy"));
    EXPECT_EQ("the last good copy", File("basicback1.alqy"));
}

TEST_F(SaveTest, ComponentWithUnsavedDataMakesAnUnmodifiedProjectSave) {
    OpenFixture("basic.xml");
    CFVornEngData::SetEngName(G("存过"));
    ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
    vorntest::WriteFile(dir.file("basic.xml"), "<marker/>");
    // The project's own flag is clear after the save above, so the component's flag alone must
    // trigger the next one.
    tovrel::SetSaveFlag(true);
    tovrel::ClearCalls();
    EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
    EXPECT_EQ((std::vector<std::string>{"GetComponent", "Get_save_flag", "SaveAll", "Get_save_flag"}),
              Ops(tovrel::TakeCalls()));
    // The marker is gone: the whole document is written again even though only the component had
    // changes.
    EXPECT_EQ("存过", LoadTree(dir.file("basic.xml")).Attr("ProjName"));
}

TEST_F(SaveTest, TwoSavesLeaveTheBackupsOfTheSecond) {
    OpenFixture("basic.xml");
    CFVornEngData::SetEngName(G("第一次"));
    ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
    CFVornEngData::SetEngName(G("第二次"));
    ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
    // The backup holds the second name, not the first: it copies what was just saved rather than
    // keeping the previous version.
    EXPECT_EQ("第二次", LoadTree(dir.file("basicback1.xml")).Attr("ProjName"));
    EXPECT_EQ(File("basic.xml"), File("basicback1.xml"));
    EXPECT_EQ(File("basic.alqy"), File("basicback1.alqy"));
}

TEST_F(SaveTest, SavingToANewPathMovesTheProjectAndItsBackups) {
    OpenFixture("basic.xml");
    CFVornEngData::SetEngName(G("搬家"));
    ASSERT_TRUE(CFVornEngData::SaveVornFile(dir.gbk("新工程.xml")));
    CFVornEngData::SetEngName(G("又改"));
    // An empty path means the project's current one, which the save before this has changed to the
    // new file.
    ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));

    EXPECT_EQ("又改", LoadTree(dir.file("新工程.xml")).Attr("ProjName"));
    EXPECT_EQ(File("新工程.xml"), File("新工程back1.xml"));
    EXPECT_TRUE(Exists("新工程back1.alqy"));
    EXPECT_EQ(vorntest::ReadFile(vorntest::FixturePath("basic.xml")), File("basic.xml"));
    EXPECT_FALSE(Exists("basicback1.xml"));
}

TEST_F(SaveTest, PathWithoutXmlIsSavedWithoutBackups) {
    OpenFixture("basic.xml");
    CFVornEngData::SetEngName(G("无扩展名"));
    // The extension check is case-sensitive: "project.XML" does not count as .xml, so the document
    // is written but gets no backups.
    EXPECT_TRUE(CFVornEngData::SaveVornFile(dir.gbk("project.XML")));
    EXPECT_EQ("无扩展名", LoadTree(dir.file("project.XML")).Attr("ProjName"));
    EXPECT_TRUE(FilesContaining("back1").empty());
}

TEST_F(SaveTest, NoParserShowsTheMessageAndKeepsTheNewPathAndTheFlag) {
    OpenFixture("basic.xml");
    CFVornEngData::SetEngName(G("没解析器"));
    SetComClassAvailable(CLSID_DOMDocument40, false);
    SetComClassAvailable(CLSID_DOMDocument30, false);
    // The result is true although nothing is written, so true alone does not prove that a file
    // exists.
    EXPECT_TRUE(CFVornEngData::SaveVornFile(dir.gbk("moved.xml")));
    EXPECT_EQ(std::vector<std::string>{"请检查是否安装了MS XML 解析器!"}, log.texts());
    EXPECT_EQ(vorntest::kMainComDepth, ComInitializeDepth());
    EXPECT_FALSE(Exists("moved.xml"));
    EXPECT_TRUE(FilesContaining("back1").empty());
    // SaveAll is missing here: when the document cannot be written, the component's data is not
    // saved either.
    EXPECT_EQ((std::vector<std::string>{"GetComponent", "Get_save_flag"}), Ops(tovrel::TakeCalls()));

    SetComClassAvailable(CLSID_DOMDocument40, true);
    SetComClassAvailable(CLSID_DOMDocument30, true);
    // No path and no new edit are given, so writing moved.xml with the name proves that both the
    // path and the modified flag survived the failure.
    EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
    EXPECT_EQ("没解析器", LoadTree(dir.file("moved.xml")).Attr("ProjName"));
}

TEST_F(SaveTest, ProjectNeverOpenedIsNotWritten) {
    FreshProject();
    CFVornEngData::InitProj(G("新建"));
    // InitProj alone does not make a project that can be saved. The save stops after the component
    // check and still returns true, unlike the refusal for an empty list.
    EXPECT_TRUE(CFVornEngData::SaveVornFile(dir.gbk("new.xml")));
    EXPECT_FALSE(Exists("new.xml"));
    EXPECT_FALSE(Exists("newback1.xml"));
    EXPECT_EQ((std::vector<std::string>{"GetComponent"}), Ops(tovrel::TakeCalls()));
}

}  // namespace
