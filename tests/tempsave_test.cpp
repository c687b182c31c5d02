// The temporary save end to end, the rework of its companion archive and the working-folder functions.
#include <Kestun.h>

#include <algorithm>
#include <filesystem>

#include "FileOpsTestUtil.h"
#include "fileops/TempArchive.h"
#include "fileops/WorkFolder.h"

namespace {

using namespace fileopstest;
using vorntest::G;
namespace fs = std::filesystem;

class TempSaveTest : public ProjectTest {
protected:
    // Names of the entries of folder (relative to the project folder), sorted; folders end with "/".
    std::vector<std::string> Entries(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.file(folder))) {
            names.push_back(e.path().filename().string() + (e.is_directory() ? "/" : ""));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Makes folder (inside the project folder) hold the given files, each with its name as content.
    void MakeFolder(const std::string& folder, const std::vector<std::string>& files) {
        fs::create_directories(dir.file(folder));
        for (const std::string& f : files) {
            fs::create_directories(fs::path(dir.file(folder + "/" + f)).parent_path());
            vorntest::WriteFile(dir.file(folder + "/" + f), f);
        }
    }

    // Packs the given files into archive through the archive library.
    void MakeArchive(const std::string& archive, const std::vector<std::string>& files) {
        MakeFolder("pack-src", files);
        CString folder = dir.gbk("pack-src"), target = dir.gbk(archive);
        ASSERT_TRUE(CVornAzZip::VornAzZip(folder, target));
        fs::remove_all(dir.file("pack-src"));
    }

    // The members of archive, sorted (folders end with "/").
    std::vector<std::string> Members(const std::string& archive) {
        fs::remove_all(dir.file("unpacked"));
        CString source = dir.gbk(archive), folder = dir.gbk("unpacked");
        EXPECT_TRUE(CVornAzZip::VornAzUnZip(source, folder)) << archive;
        std::vector<std::string> names = Entries("unpacked");
        fs::remove_all(dir.file("unpacked"));
        return names;
    }
};

TEST_F(TempSaveTest, WritesAStrippedCopyAndSavesTheProjectBackToItsOwnFile) {
    CString own = OpenFixture("basic.xml");
    // Saved and clean: the temporary save writes all the same, without asking the component.
    ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
    vorntest::WriteFile(dir.file("basic.xml"), "<marker/>");
    tovrel::ClearCalls();

    CFVornEngData::SaveAsTempVornFile(dir.gbk("copy.xml"));
    EXPECT_EQ(0, ComInitializeDepth());
    EXPECT_TRUE(log.messages().empty());

    Node copy = LoadTree(dir.file("copy.xml"));
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                  {"Version", "12.9.0"}, {"ProjType", "定额版"}, {"ProjName", ""}}),
              copy.attrs);
    EXPECT_EQ((std::vector<std::string>{"工程设置", "工程设置数据", "构件默认数据", "工程楼层", "具体数据"}),
              copy.ChildNames());

    Node back = LoadTree(dir.file("basic.xml"));
    EXPECT_EQ("办公楼 A&B", back.Attr("ProjName"));
    EXPECT_EQ((std::vector<std::string>{"工程设置", "工程设置数据", "构件默认数据", "工程楼层", "版本记录", "具体数据"}),
              back.ChildNames());
    EXPECT_EQ(2u, back.Child("版本记录").children.size());

    std::vector<tovrel::Call> calls = tovrel::TakeCalls();
    ASSERT_EQ((std::vector<std::string>{"SaveAll", "SaveAll"}), Ops(calls));
    EXPECT_EQ(std::vector<std::string>{U(dir.gbk("copy.xml"))}, Args(calls[0]));
    EXPECT_EQ(std::vector<std::string>{U(own)}, Args(calls[1]));

    // The copy's archive lost "Actions.xml" and nothing else; the working folder is gone.
    std::vector<std::string> members = Members("copy.alqy");
    EXPECT_EQ(members.end(), std::find(members.begin(), members.end(), "Actions.xml"));
    EXPECT_NE(members.end(), std::find(members.begin(), members.end(), "Items.xml"));
    std::vector<std::string> ownMembers = Members("basic.alqy");
    EXPECT_NE(ownMembers.end(), std::find(ownMembers.begin(), ownMembers.end(), "Actions.xml"));
    EXPECT_FALSE(Exists("copy"));

    // Name and path are the project's own again, and the save left the project clean.
    EXPECT_EQ("办公楼 A&B", U(CFVornEngData::GetEngName()));
    vorntest::WriteFile(dir.file("basic.xml"), "<marker/>");
    EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
    EXPECT_EQ("<marker/>", File("basic.xml"));
    CFVornEngData::SetEngName(G("再存"));
    EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
    EXPECT_EQ("再存", LoadTree(dir.file("basic.xml")).Attr("ProjName"));
}

TEST_F(TempSaveTest, ExistingWorkingFolderIsLeftAloneAndTheArchiveKeepsItsMembers) {
    OpenFixture("basic.xml");
    MakeFolder("copy", {"Actions.xml", "mine.xml"});
    CFVornEngData::SaveAsTempVornFile(dir.gbk("copy.xml"));
    EXPECT_EQ((std::vector<std::string>{"Actions.xml", "mine.xml"}), Entries("copy"));
    std::vector<std::string> members = Members("copy.alqy");
    EXPECT_NE(members.end(), std::find(members.begin(), members.end(), "Actions.xml"));
    EXPECT_EQ("", LoadTree(dir.file("copy.xml")).Attr("ProjName"));
}

TEST_F(TempSaveTest, PathWithoutXmlSkipsTheArchiveRework) {
    OpenFixture("basic.xml");
    CFVornEngData::SaveAsTempVornFile(dir.gbk("copy.tmp"));
    EXPECT_EQ("", LoadTree(dir.file("copy.tmp")).Attr("ProjName"));
    for (const std::string& entry : Entries("")) EXPECT_EQ(std::string::npos, entry.find('/')) << entry;
    EXPECT_EQ("办公楼 A&B", LoadTree(dir.file("basic.xml")).Attr("ProjName"));
    EXPECT_EQ("办公楼 A&B", U(CFVornEngData::GetEngName()));
}

TEST_F(TempSaveTest, NoParserLeavesTheNameAndThePath) {
    OpenFixture("basic.xml");
    SetComClassAvailable(CLSID_DOMDocument40, false);
    SetComClassAvailable(CLSID_DOMDocument30, false);
    CFVornEngData::SaveAsTempVornFile(dir.gbk("copy.xml"));
    EXPECT_EQ(std::vector<std::string>{"请检查是否安装了MS XML 解析器!"}, log.texts());
    EXPECT_EQ(0, ComInitializeDepth());
    EXPECT_FALSE(Exists("copy.xml"));
    EXPECT_EQ("办公楼 A&B", U(CFVornEngData::GetEngName()));
    EXPECT_TRUE(tovrel::TakeCalls().empty());

    // The project keeps its own path, so the next plain save writes the user's document, never the
    // copy; the renaming left the project modified.
    SetComClassAvailable(CLSID_DOMDocument40, true);
    SetComClassAvailable(CLSID_DOMDocument30, true);
    CFVornEngData::SetEngName(G("改名"));
    EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
    EXPECT_EQ("改名", LoadTree(dir.file("basic.xml")).Attr("ProjName"));
    EXPECT_FALSE(Exists("copy.xml"));
    EXPECT_FALSE(Exists("copyback1.xml"));
}

// The archive rework on archives made to measure: which members survive and what stays on disk.
struct ReworkCase {
    const char* title;
    std::vector<std::string> members;
    std::vector<std::string> membersAfter;
    std::vector<std::string> folderAfter;  // empty: the working folder is gone
};

TEST_F(TempSaveTest, ArchiveReworkRemovesOnlyActionsAndClearsTheWorkingFolder) {
    const ReworkCase cases[] = {
        {"two other xml members", {"Actions.xml", "a.xml", "b.xml"}, {"a.xml", "b.xml"}, {}},
        {"no Actions.xml", {"a.xml", "b.xml"}, {"a.xml", "b.xml"}, {}},
        {"another kind of file stays in the folder",
         {"Actions.xml", "a.xml", "notes.txt"},
         {"a.xml", "notes.txt"},
         {"notes.txt"}},
    };
    for (const ReworkCase& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all(dir.file("t"));
        MakeArchive("t.alqy", c.members);
        ReworkTempArchive(dir.gbk("t.xml"));
        EXPECT_EQ(c.membersAfter, Members("t.alqy"));
        if (c.folderAfter.empty()) {
            EXPECT_FALSE(Exists("t"));
        } else {
            EXPECT_EQ(c.folderAfter, Entries("t"));
        }
    }
}

TEST_F(TempSaveTest, ArchiveReworkNeverTouchesWhatItDidNotUnpack) {
    MakeArchive("t.alqy", {"Actions.xml", "a.xml"});
    std::string archive = File("t.alqy");
    MakeFolder("t", {"Actions.xml", "user.xml"});
    ReworkTempArchive(dir.gbk("t.xml"));
    EXPECT_EQ((std::vector<std::string>{"Actions.xml", "user.xml"}), Entries("t"));
    EXPECT_EQ(archive, File("t.alqy"));

    // An archive that cannot be unpacked is not replaced by an empty one.
    vorntest::WriteFile(dir.file("u.alqy"), "not an archive");
    ReworkTempArchive(dir.gbk("u.xml"));
    EXPECT_EQ("not an archive", File("u.alqy"));
    EXPECT_FALSE(Exists("u"));
}

TEST_F(TempSaveTest, ListFileTitlesGivesTheTitlesOfTheFilesOnly) {
    // The folder's last character is a double-byte one whose second byte is the code of "\\".
    MakeFolder("w乗", {"a.b.xml", "说明.txt", "plain", "sub/inner.xml"});
    const std::vector<std::string> expected{"a.b", "plain", "说明"};
    for (CString folder : {dir.gbk("w乗"), dir.gbk("w乗") + "\\", G(dir.path()) + "\\" + G("w乗")}) {
        SCOPED_TRACE(U(folder));
        CStringArray titles;
        titles.Add(CString("left over"));
        ListFileTitles(folder, &titles);
        std::vector<std::string> got = vorntest::ToVector(titles);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(expected, got);
    }
}

TEST_F(TempSaveTest, RemoveWorkFolderDeletesXmlFilesAndAnEmptiedFolder) {
    MakeFolder("only-xml乗", {"x.xml", "y.xml"});
    EXPECT_TRUE(RemoveWorkFolder(dir.gbk("only-xml乗")));
    EXPECT_FALSE(Exists("only-xml乗"));

    MakeFolder("mixed", {"x.xml", "z.txt", "sub/y.xml"});
    EXPECT_TRUE(RemoveWorkFolder(dir.gbk("mixed") + "\\"));
    EXPECT_EQ((std::vector<std::string>{"sub/", "z.txt"}), Entries("mixed"));
    EXPECT_EQ((std::vector<std::string>{"y.xml"}), Entries("mixed/sub"));
}

}  // namespace
