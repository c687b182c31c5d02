// The temporary save end to end, the rework of its companion archive and the working-folder functions.
#include <Kestun.h>
#include <vorntemp.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>

#include "CraftedZip.h"
#include "FileOpsTestUtil.h"
#include "fileops/TempArchive.h"
#include "fileops/WorkFolder.h"

namespace {

using namespace fileopstest;
using vorntest::G;
namespace fs = std::filesystem;

class TempSaveTest : public ProjectTest {
protected:
    // Every file and folder under folder (relative to the project folder) -> content ("/" for a folder).
    std::map<std::string, std::string> Tree(const std::string& folder) const {
        std::map<std::string, std::string> tree;
        for (const auto& e : fs::recursive_directory_iterator(dir.file(folder))) {
            tree[fs::relative(e.path(), dir.file(folder)).generic_string()] =
                e.is_directory() ? "/" : vorntest::ReadFile(e.path().string());
        }
        return tree;
    }

    // Names of the entries of folder (relative to the project folder), sorted; folders end with "/".
    std::vector<std::string> Entries(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(vorntest::Path(dir.file(folder)))) {
            names.push_back(e.path().filename().u8string() + (e.is_directory() ? "/" : ""));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Makes folder (inside the project folder) hold the given files, each with its name as content.
    void MakeFolder(const std::string& folder, const std::vector<std::string>& files) {
        fs::create_directories(vorntest::Path(dir.file(folder)));
        for (const std::string& f : files) {
            fs::create_directories(vorntest::Path(dir.file(folder + "/" + f)).parent_path());
            vorntest::WriteFile(dir.file(folder + "/" + f), f);
        }
    }

    // Packs the given files into archive through the archive library.
    void MakeArchive(const std::string& archive, const std::vector<std::string>& files) {
        MakeFolder("pack-src", files);
        CString folder = dir.gbk("pack-src"), target = dir.gbk(archive);
        ASSERT_TRUE(CVornAzZip::VornAzZip(folder, target));
        fs::remove_all(vorntest::Path(dir.file("pack-src")));
    }

    // The members of archive, sorted (folders end with "/").
    std::vector<std::string> Members(const std::string& archive) {
        fs::remove_all(vorntest::Path(dir.file("unpacked")));
        CString source = dir.gbk(archive), folder = dir.gbk("unpacked");
        EXPECT_TRUE(CVornAzZip::VornAzUnZip(source, folder)) << archive;
        std::vector<std::string> names = Entries("unpacked");
        fs::remove_all(vorntest::Path(dir.file("unpacked")));
        return names;
    }

    vorntest::ScratchTemp scratch;  // the system's temporary folder while the case runs
};

TEST_F(TempSaveTest, WritesAStrippedCopyAndSavesTheProjectBackToItsOwnFile) {
    CString own = OpenFixture("basic.xml");
    // Saved and clean: the temporary save writes all the same, without asking the component.
    ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
    vorntest::WriteFile(dir.file("basic.xml"), "<marker/>");
    tovrel::ClearCalls();

    CFVornEngData::SaveAsTempVornFile(dir.gbk("copy.xml"));
    EXPECT_EQ(vorntest::kMainComDepth, ComInitializeDepth());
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

TEST_F(TempSaveTest, FolderAtTheBaseNameIsLeftAloneAndTheArchiveIsStrippedAllTheSame) {
    OpenFixture("basic.xml");
    MakeFolder("copy", {"Actions.xml", "mine.xml", "notes.txt", "sub/deep.xml"});
    const std::map<std::string, std::string> before = Tree("copy");

    CFVornEngData::SaveAsTempVornFile(dir.gbk("copy.xml"));
    EXPECT_EQ(before, Tree("copy"));
    EXPECT_EQ((std::vector<std::string>{"Items.xml"}), Members("copy.alqy"));
    EXPECT_EQ("", LoadTree(dir.file("copy.xml")).Attr("ProjName"));
    EXPECT_TRUE(scratch.Entries().empty());
    EXPECT_TRUE(log.messages().empty());

    // A second temporary save to the same path strips again.
    CFVornEngData::SaveAsTempVornFile(dir.gbk("copy.xml"));
    EXPECT_EQ((std::vector<std::string>{"Items.xml"}), Members("copy.alqy"));
    EXPECT_EQ(before, Tree("copy"));
}

// Scratch folders a killed process left behind (the rework's and the component's, with content) are
// recognised as abandoned and, past the grace period, swept by the next temporary save; a live process's
// are not.
TEST_F(TempSaveTest, AbandonedScratchFoldersAreSweptByTheNextTemporarySave) {
    OpenFixture("basic.xml");
    std::string live;
    ASSERT_EQ(0, vornplatform::MakeScratchFolder("rework", live));
#ifdef _WIN32
    // No fork: the folders are named for a process that is gone (id 1, started at time 1).
    for (const char* name : {"vorn-rework-1-1-0.tmp", "vorn-tovrel-1-1-0.tmp"}) {
        const std::string path = scratch.path() + "/" + name;
        fs::create_directory(vorntest::Path(path));
        vorntest::WriteFile(path + "/Actions.xml", "left behind");
    }
#else
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (const char* purpose : {"rework", "tovrel"}) {
            std::string path;
            if (vornplatform::MakeScratchFolder(purpose, path) != 0) _exit(1);
            vorntest::WriteFile(path + "/Actions.xml", "left behind");
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
    ASSERT_EQ(3u, scratch.Entries().size());
    // Past the grace period (the live folder too: it is kept by its lock and its running process).
    for (const std::string& name : scratch.Entries()) vorntest::Backdate(scratch.path() + "/" + name);

    CFVornEngData::SaveAsTempVornFile(dir.gbk("copy.xml"));
    EXPECT_EQ(std::vector<std::string>{fs::path(live).filename().string()}, scratch.Entries());
    EXPECT_EQ((std::vector<std::string>{"Items.xml"}), Members("copy.alqy"));
    EXPECT_EQ(0, vornplatform::RemoveTree(live));
}

// A temporary folder code page 936 cannot name (the siblings are handed the scratch path in it): the scratch
// folders go to the fallback, the temporary save writes its copy with the stripped archive, a direct rework
// strips as well, and nothing is left anywhere, no folder named with "?" above all.
TEST_F(TempSaveTest, ATemporaryFolderTheCodePageCannotNameFallsBack) {
    OpenFixture("basic.xml");
    for (const char* leaf : {"tmp-\xC3\xB6", "tmp-\xF0\x9F\x98\x80"}) {  // "tmp-ö", "tmp-" and an emoji
        SCOPED_TRACE(leaf);
        log.clear();
        vorntest::ScratchTemp odd(leaf);
        CFVornEngData::SaveAsTempVornFile(dir.gbk("copy.xml"));
        EXPECT_EQ((std::vector<std::string>{"Items.xml"}), Members("copy.alqy"));
        vorntest::WriteFile(dir.file("t.alqy"), vorntest::MakeZip({{"Actions.xml", "<Actions/>"}, {"a.xml", "a"}}));
        ReworkTempArchive(dir.gbk("t.xml"));
        EXPECT_EQ((std::vector<std::string>{"a.xml"}), Members("t.alqy"));
        EXPECT_TRUE(log.messages().empty()) << log.texts()[0];

        EXPECT_TRUE(odd.Entries().empty());
        EXPECT_EQ(std::vector<std::string>{leaf}, [&] {
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(vorntest::Path(odd.root()))) names.push_back(e.path().filename().u8string());
            return names;
        }());
        for (const std::string& name : Entries("")) EXPECT_EQ(std::string::npos, name.find('?')) << name;
#ifndef _WIN32
        // The fallback holds no scratch folder of this process.
        const std::string mine = "-" + std::to_string(getpid()) + "-";
        for (const auto& e : fs::directory_iterator("/tmp")) {
            const std::string name = e.path().filename().string();
            EXPECT_FALSE(name.compare(0, 5, "vorn-") == 0 && name.find(mine) != std::string::npos) << name;
        }
#endif
        fs::remove(vorntest::Path(dir.file("t.alqy")));
    }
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
    EXPECT_EQ(vorntest::kMainComDepth, ComInitializeDepth());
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

// "d/" count times.
std::string Nested(int count) {
    std::string name;
    for (int i = 0; i < count; ++i) name += "d/";
    return name;
}

#ifndef _WIN32
// The process's soft limit of open descriptors, lowered while it lives.
class ScopedDescriptorLimit {
public:
    explicit ScopedDescriptorLimit(rlim_t n) {
        getrlimit(RLIMIT_NOFILE, &m_old);
        struct rlimit lower = m_old;
        lower.rlim_cur = n < m_old.rlim_cur ? n : m_old.rlim_cur;
        setrlimit(RLIMIT_NOFILE, &lower);
    }
    ~ScopedDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_old); }

private:
    struct rlimit m_old {};
};
#endif

// The archive rework on archives made to measure: which members survive; nothing but the archive is
// left on disk, and the scratch folder is gone.
struct ReworkCase {
    const char* title;
    std::vector<vorntest::RawMember> members;
    std::vector<std::string> membersAfter;  // empty: the archive keeps its bytes
    size_t messages;
};

TEST_F(TempSaveTest, ArchiveReworkStripsActionsThroughAScratchFolderOfItsOwn) {
    using vorntest::RawMember;
    const RawMember actions{"Actions.xml", "<Actions/>"}, a{"a.xml", "a"}, b{"b.xml", "b"};
    const ReworkCase cases[] = {
        {"two other xml members", {actions, a, b}, {"a.xml", "b.xml"}, 0},
        {"no Actions.xml", {a, b}, {"a.xml", "b.xml"}, 0},
        {"other kinds of files and folders stay in the archive",
         {actions, a, {"notes.txt", "n"}, {"sub/Actions.xml", "deep"}},
         {"a.xml", "notes.txt", "sub/"},
         0},
        {"only Actions.xml", {actions}, {"(empty)"}, 0},
        {"an unsafe member is refused, the rest stripped and packed",
         {actions, a, {"../evil.xml", "evil"}},
         {"a.xml"},
         1},
        {"a link member is refused likewise", {{"link", "/", false, 0120777}, actions, b}, {"b.xml"}, 1},
        {"a member 2,000 folders deep is refused likewise", {actions, a, {Nested(2000) + "f.xml", "deep"}}, {"a.xml"}, 1},
    };
#ifndef _WIN32
    // Few descriptors: no depth may need one per folder (the unpacking's nor the scratch folder's removal).
    const ScopedDescriptorLimit limit(256);
#endif
    for (const ReworkCase& c : cases) {
        SCOPED_TRACE(c.title);
        log.clear();
        vorntest::WriteFile(dir.file("t.alqy"), vorntest::MakeZip(c.members));
        ReworkTempArchive(dir.gbk("t.xml"));
        std::vector<std::string> after = Members("t.alqy");
        if (after.empty()) after.push_back("(empty)");
        EXPECT_EQ(c.membersAfter, after);
        EXPECT_EQ(c.messages, log.messages().size());
        EXPECT_EQ((std::vector<std::string>{"t.alqy", "vorninfo.ini"}), Entries(""));
        EXPECT_FALSE(Exists("evil.xml"));
        EXPECT_TRUE(scratch.Entries().empty());
        fs::remove(vorntest::Path(dir.file("t.alqy")));
    }
}

TEST_F(TempSaveTest, ArchiveReworkLeavesAnArchiveItCannotUnpackAsItIs) {
    struct Case {
        const char* title;
        std::string bytes;  // empty: no archive
        size_t messages;
    };
    const Case cases[] = {
        {"no archive", "", 0},
        {"not an archive", "not an archive", 0},
        {"a zip bomb", vorntest::ReadFile(vorntest::FixturePath("bomb.alqy")), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        log.clear();
        fs::remove(dir.file("u.alqy"));
        if (!c.bytes.empty()) vorntest::WriteFile(dir.file("u.alqy"), c.bytes);
        ReworkTempArchive(dir.gbk("u.xml"));
        EXPECT_EQ(c.bytes, File("u.alqy"));
        EXPECT_EQ(c.bytes.empty(), !Exists("u.alqy"));
        EXPECT_FALSE(Exists("u"));
        EXPECT_EQ(c.messages, log.messages().size());
        EXPECT_TRUE(scratch.Entries().empty());
    }
}

// Every file-system call of the rework failed in turn, once or from then on (a full disk): the archive is
// either the old one or the stripped one; after a single failure no scratch folder is left, after a
// lasting one only a folder whose failed removal was reported.
TEST_F(TempSaveTest, ArchiveReworkUnderFaultsLeavesAWholeArchiveAndNoSilentScratch) {
    const std::string original = vorntest::MakeZip({{"Actions.xml", "<Actions/>"}, {"a.xml", "a"}, {"sub/b.xml", "b"}});
    unsigned leftAndReported = 0, oldKept = 0;
    for (const bool sticky : {false, true})
    for (unsigned nth = 1;; ++nth) {
        SCOPED_TRACE((sticky ? "from call " : "call ") + std::to_string(nth));
        log.clear();
        vorntest::WriteFile(dir.file("t.alqy"), original);
        ArmFileFault(nth, nth % 2 ? EIO : ENOSPC, sticky);
        ReworkTempArchive(dir.gbk("t.xml"));
        const unsigned injected = FileFaultsInjected();
        DisarmFileFault();

        const std::vector<std::string> members = Members("t.alqy");
        const bool old = File("t.alqy") == original;
        EXPECT_TRUE(old || members == (std::vector<std::string>{"a.xml", "sub/"})) << ::testing::PrintToString(members);
        const std::vector<std::string> left = scratch.Entries();
        if (old) ++oldKept;
        if (!left.empty()) {
            ++leftAndReported;
            EXPECT_TRUE(sticky);
            const std::vector<std::string> texts = log.texts();
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                    [&](const std::string& t) { return t.find(left[0]) != std::string::npos; }));
            fs::remove_all(scratch.path() + "/" + left[0]);
        }
        // A lasting failure may leave the packer's temporary beside the archive, marked abandoned for the
        // next save's sweep (the packer's business, not the rework's).
        std::vector<std::string> beside;
        for (const std::string& name : Entries("")) {
            bool abandoned = false;
            if (sticky && vornplatform::IsVornTempName(name, &abandoned) && abandoned) {
                fs::remove(dir.file(name));
            } else {
                beside.push_back(name);
            }
        }
        EXPECT_EQ((std::vector<std::string>{"t.alqy", "vorninfo.ini"}), beside);
        if (injected == 0) {
            EXPECT_FALSE(old);  // the whole rework ran
            EXPECT_GT(nth, 5u);
            break;
        }
    }
    // Both kinds of outcome were met: a failure that kept the old archive, and a scratch folder that
    // could not be removed at all.
    EXPECT_GT(oldKept, 0u);
    EXPECT_GT(leftAndReported, 0u);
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
