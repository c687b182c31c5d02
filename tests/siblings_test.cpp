// The sibling stand-ins: the archive library (Kestun), the calculation-item component (Tovrel) and the
// shared data (VornCalSData).
#include <Kestun.h>
#include <KestunMember.h>
#include <Tovrel.h>
#include <TovrelControl.h>
#include <VornCalSData.h>
#include <vorntemp.h>
#include <gtest/gtest.h>
#include <winapi.h>

#include <sys/stat.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CraftedZip.h"
#include "FileOpsTestUtil.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using vorntest::G;
using vorntest::MakeZip;
using vorntest::RawMember;
using vorntest::ZerosMember;
using vorntest::ReadFile;
using vorntest::TempDir;
using vorntest::U;
using vorntest::WriteFile;

namespace {

// Every file and folder under root as "relative path" -> content ("/" for a folder).
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(vorntest::Path(root))) {
        const std::string rel = fs::relative(e.path(), vorntest::Path(root)).generic_u8string();
        tree[rel] = e.is_symlink() ? "->" : e.is_directory() ? "/" : ReadFile(e.path().u8string());
    }
    return tree;
}

bool Pack(const std::string& folder, const std::string& archive) {
    CString f = G(folder), a = G(archive);
    return CVornAzZip::VornAzZip(f, a);
}

bool Unpack(const std::string& archive, const std::string& folder) {
    CString a = G(archive), f = G(folder);
    return CVornAzZip::VornAzUnZip(a, f);
}

// A code page 936 path with "\" separators, as the library passes them.
std::string Backslashed(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

}  // namespace

// ---- Kestun -------------------------------------------------------------------------------------------

TEST(Kestun, RoundTripKeepsChineseNamesSubfoldersAndUtf8Flag) {
    TempDir dir;
    fs::create_directories(vorntest::Path(dir.file("工程/子目录/深")));
    fs::create_directories(vorntest::Path(dir.file("工程/空")));
    WriteFile(dir.file("工程/工程数据.xml"), "<a/>");
    WriteFile(dir.file("工程/子目录/深/b.txt"), std::string("x\0y", 3));
    WriteFile(dir.file("工程/子目录/c"), "");

    ASSERT_TRUE(Pack(Backslashed(dir.file("工程")), Backslashed(dir.file("项目.alqy"))));
    const std::string bytes = ReadFile(dir.file("项目.alqy"));
    // The first occurrence of the name is in its local header, 30 bytes after the header's start;
    // the general purpose flags at offset 6 carry bit 11, the UTF-8 flag.
    const size_t name = bytes.find("子目录/深/b.txt");
    ASSERT_NE(name, std::string::npos);
    ASSERT_GE(name, 30u);
    EXPECT_TRUE(static_cast<unsigned char>(bytes[name - 30 + 7]) & 0x08);

    ASSERT_TRUE(Unpack(dir.file("项目.alqy"), dir.file("出/新")));  // created with its parent
    EXPECT_EQ(Tree(dir.file("出/新")), Tree(dir.file("工程")));
    EXPECT_EQ(Tree(dir.file("出/新")).size(), 6u);
}

TEST(Kestun, PackReplacesTheArchiveWithExactlyTheFolder) {
    TempDir dir;
    WriteFile(dir.file("a.alqy"), MakeZip({{"old.txt", "old"}}));
    fs::create_directories(vorntest::Path(dir.file("f")));
    WriteFile(dir.file("f/new.xml"), "new");
    ASSERT_TRUE(Pack(dir.file("f"), dir.file("a.alqy")));
    ASSERT_TRUE(Unpack(dir.file("a.alqy"), dir.file("out")));
    EXPECT_EQ(Tree(dir.file("out")), (std::map<std::string, std::string>{{"new.xml", "new"}}));

    // An empty folder gives an archive without members, which unpacks to an empty folder.
    fs::remove(vorntest::Path(dir.file("f/new.xml")));
    ASSERT_TRUE(Pack(dir.file("f"), dir.file("a.alqy")));
    fs::remove_all(vorntest::Path(dir.file("out")));
    ASSERT_TRUE(Unpack(dir.file("a.alqy"), dir.file("out")));
    EXPECT_TRUE(fs::is_directory(vorntest::Path(dir.file("out"))));
    EXPECT_TRUE(Tree(dir.file("out")).empty());
    // Nothing but the folder, the archive and the unpacked copy: no scratch file is left beside them.
    EXPECT_EQ(Tree(dir.path()), (std::map<std::string, std::string>{
                                    {"a.alqy", ReadFile(dir.file("a.alqy"))}, {"f", "/"}, {"out", "/"}}));
}

namespace {

// The archive's bytes with the members' modification times (DOS time and date) zeroed, in the local
// headers and in the central directory; empty when the archive is not laid out as the packing writes it.
std::string WithoutTimes(std::string zip) {
    auto u16 = [&](size_t at) { return static_cast<size_t>(static_cast<unsigned char>(zip[at])) |
                                       static_cast<size_t>(static_cast<unsigned char>(zip[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    size_t at = 0;
    while (at + 30 <= zip.size() && zip.compare(at, 4, "PK\3\4") == 0) {
        zip.replace(at + 10, 4, 4, '\0');
        at += 30 + u16(at + 26) + u16(at + 28) + u32(at + 18);
    }
    while (at + 46 <= zip.size() && zip.compare(at, 4, "PK\1\2") == 0) {
        zip.replace(at + 12, 4, 4, '\0');
        at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    }
    return at + 22 <= zip.size() && zip.compare(at, 4, "PK\5\6") == 0 ? zip : std::string();
}

}  // namespace

// Members packed from memory make the archive a folder of the same files (mode 0600) makes, times aside:
// the same order by name, compression, sizes and attributes.
TEST(Kestun, MembersFromMemoryPackAsTheSameFilesInAFolder) {
    TempDir dir;
    const std::vector<kestun::ArchiveMember> members{
        {"Items.xml", "<Items>" + std::string(3000, 'x') + "</Items>"}, {"Actions.xml", "<Actions/>"}, {"空.txt", ""}};
    fs::create_directories(vorntest::Path(dir.file("f")));
    for (const auto& m : members) {
        WriteFile(dir.file("f/" + m.name), m.data);
        fs::permissions(vorntest::Path(dir.file("f/" + m.name)), fs::perms::owner_read | fs::perms::owner_write);
    }
    ASSERT_TRUE(Pack(dir.file("f"), dir.file("folder.alqy")));
    WriteFile(dir.file("memory.alqy"), "old");
    ASSERT_TRUE(kestun::PackMembers(G(dir.file("memory.alqy")), members));

    const std::string fromFolder = WithoutTimes(ReadFile(dir.file("folder.alqy")));
    ASSERT_FALSE(fromFolder.empty());
    EXPECT_EQ(WithoutTimes(ReadFile(dir.file("memory.alqy"))), fromFolder);
    ASSERT_TRUE(Unpack(dir.file("memory.alqy"), dir.file("out")));
    EXPECT_EQ(Tree(dir.file("out")), Tree(dir.file("f")));

    // A target that cannot be written keeps what is there, and nothing is left beside it.
    fs::create_directories(vorntest::Path(dir.file("taken.alqy")));
    EXPECT_FALSE(kestun::PackMembers(G(dir.file("taken.alqy")), members));
    EXPECT_FALSE(kestun::PackMembers(G(dir.file("no/such/a.alqy")), members));
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(vorntest::Path(dir.path()))) top.push_back(e.path().filename().u8string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"f", "folder.alqy", "memory.alqy", "out", "taken.alqy"}));
}

TEST(Kestun, FailedPackLeavesTheOldArchiveAndNoStrayFile) {
    TempDir dir;
    const std::string old = MakeZip({{"old.txt", "old"}});
    WriteFile(dir.file("a.alqy"), old);
    WriteFile(dir.file("plain"), "not a folder");
    EXPECT_FALSE(Pack(dir.file("missing"), dir.file("a.alqy")));
    EXPECT_FALSE(Pack(dir.file("plain"), dir.file("a.alqy")));
    EXPECT_EQ(ReadFile(dir.file("a.alqy")), old);

    fs::create_directories(vorntest::Path(dir.file("f")));
    WriteFile(dir.file("f/x.xml"), "x");
    EXPECT_FALSE(Pack(dir.file("f"), dir.file("no/such/folder/a.alqy")));
    EXPECT_EQ(Tree(dir.path()).size(), 4u);  // a.alqy, plain, f, f/x.xml
}

namespace {

// A member of size MiB of zeros called name; each size is deflated once per process.
RawMember Zeros(uint32_t mib, const std::string& name) {
    static std::map<uint32_t, RawMember> made;
    auto it = made.find(mib);
    if (it == made.end()) it = made.emplace(mib, ZerosMember("zeros", mib << 20)).first;
    RawMember m = it->second;
    m.name = name;
    return m;
}

}  // namespace

TEST(Kestun, UnpackRefusesMembersThatLeadOutOfTheFolder) {
    struct Case {
        const char* what;
        RawMember bad;
    };
    const std::vector<Case> cases = {
        {"parent", {"../evil.txt", "evil"}},
        {"parent inside", {"a/../../evil.txt", "evil"}},
        {"parent with backslash", {"..\\evil.txt", "evil"}},
        {"absolute", {"/abs/evil.txt", "evil"}},
        {"absolute backslash", {"\\evil.txt", "evil"}},
        {"drive", {"C:evil.txt", "evil"}},
        {"drive and root", {"c:\\evil.txt", "evil"}},
        {"symbolic link", {"link", "/", false, 0120777}},
        {"beyond the member cap", Zeros(257, "big.bin")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        vorntest::MessageLog log;
        fs::create_directories(vorntest::Path(dir.file("box/in")));
        WriteFile(dir.file("z.zip"), MakeZip({{"ok.txt", "ok"}, c.bad, {"after/ok2.txt", "ok2"}}));
        EXPECT_FALSE(Unpack(dir.file("z.zip"), dir.file("box/in")));
        EXPECT_EQ(log.texts(), std::vector<std::string>{"压缩包 " + dir.file("z.zip") + " 中有 1 个成员名称不安全或过大，未解压"});
        // The good members are there, nothing else is, inside the folder or beside it.
        EXPECT_EQ(Tree(dir.path()), (std::map<std::string, std::string>{{"box", "/"},
                                                                        {"box/in", "/"},
                                                                        {"box/in/ok.txt", "ok"},
                                                                        {"box/in/after", "/"},
                                                                        {"box/in/after/ok2.txt", "ok2"},
                                                                        {"z.zip", ReadFile(dir.file("z.zip"))}}));
    }
}

// A member nested deeper than 64 folders is refused (a member 2,000 deep would make every removal of the
// folder walk as deep); one at the cap is unpacked.
TEST(Kestun, UnpackRefusesMembersNestedTooDeep) {
    std::string atCap, deeper, deepest;
    for (int i = 0; i < 2000; ++i) {
        if (i < 64) atCap += "d/";
        if (i < 65) deeper += "e/";
        deepest += "f/";
    }
    TempDir dir;
    vorntest::MessageLog log;
    WriteFile(dir.file("z.zip"), MakeZip({{"ok.txt", "ok"}, {atCap + "cap.txt", "cap"}, {deeper + "x.txt", "x"},
                                          {deepest, ""}}));
    EXPECT_FALSE(Unpack(dir.file("z.zip"), dir.file("box")));
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{"压缩包 " + dir.file("z.zip") + " 中有 2 个成员嵌套超过 64 层文件夹，未解压"});
    EXPECT_EQ("ok", ReadFile(dir.file("box/ok.txt")));
    EXPECT_EQ("cap", ReadFile(dir.file("box/" + atCap + "cap.txt")));
    EXPECT_EQ((std::vector<std::string>{"d", "ok.txt"}), [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(vorntest::Path(dir.file("box")))) names.push_back(e.path().filename().u8string());
        std::sort(names.begin(), names.end());
        return names;
    }());
}

TEST(Kestun, UnpackNeverWritesThroughALinkAlreadyInTheFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "no link to plant: mingw-w64's C++ library makes none, and under Wine CreateSymbolicLinkW "
                    "reports success without making one";
#endif
    TempDir dir;
    fs::create_directories(vorntest::Path(dir.file("in")));
    fs::create_directories(vorntest::Path(dir.file("outside")));
    WriteFile(dir.file("outside/victim.txt"), "keep");
    fs::create_directory_symlink(dir.file("outside"), dir.file("in/sub"));
    fs::create_symlink(dir.file("outside/victim.txt"), dir.file("in/file.txt"));
    WriteFile(dir.file("z.zip"), MakeZip({{"sub/new.txt", "evil"}, {"file.txt", "new"}}));

    EXPECT_FALSE(Unpack(dir.file("z.zip"), dir.file("in")));
    EXPECT_EQ(Tree(dir.file("outside")), (std::map<std::string, std::string>{{"victim.txt", "keep"}}));
    // The link at a member's own name is replaced by the member's file, not written through.
    EXPECT_FALSE(fs::is_symlink(vorntest::Path(dir.file("in/file.txt"))));
    EXPECT_EQ(ReadFile(dir.file("in/file.txt")), "new");
}

TEST(Kestun, CorruptOrMissingArchiveWritesNothing) {
    const std::string good = MakeZip({{"a.txt", "aaaa"}, {"b.txt", "bbbb"}});
    struct Case {
        const char* what;
        std::string bytes;  // empty: no archive at all
    };
    const std::vector<Case> cases = {
        {"missing", ""},
        {"garbage", std::string(200, '\x5a')},
        {"truncated", good.substr(0, good.size() - 10)},
        {"second member's CRC wrong", MakeZip({{"a.txt", "aaaa"}, {"b.txt", "bbbb", false, 0100644, true}})},
        {"declared size beyond the data", MakeZip({{"a.txt", "aaaa"}, {"big", "b", false, 0100644, false, 3u << 30}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (!c.bytes.empty()) WriteFile(dir.file("z.zip"), c.bytes);
        EXPECT_FALSE(Unpack(dir.file("z.zip"), dir.file("out")));
        EXPECT_FALSE(fs::exists(vorntest::Path(dir.file("out"))));
    }
}

TEST(Kestun, ZipBombsAreRefusedWholeBeforeAnythingIsWritten) {
    std::vector<RawMember> fiveOf210;
    for (int i = 0; i < 5; ++i) fiveOf210.push_back(Zeros(210, "z" + std::to_string(i)));
    struct Case {
        const char* what;
        std::string bytes;
        std::string says;  // after the archive's path
    };
    const std::vector<Case> cases = {
        {"tests/fixtures/bomb.alqy: 24 MB of zeros in 24 KB",
         ReadFile(vorntest::FixturePath("bomb.alqy")), " 解压后是其大小的 1018 倍，超过上限 100 倍，未解压任何文件"},
        {"a small member beside 20 MB of zeros", MakeZip({{"ok.txt", "ok"}, Zeros(20, "z")}),
         " 解压后是其大小的 1020 倍，超过上限 100 倍，未解压任何文件"},
        {"five members of 210 MB, each under the member cap", MakeZip(fiveOf210),
         " 解压后共 1050 MB，超过上限 1024 MB，未解压任何文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        vorntest::MessageLog log;
        WriteFile(dir.file("z.zip"), c.bytes);
        EXPECT_FALSE(Unpack(dir.file("z.zip"), dir.file("out")));
        EXPECT_EQ(log.texts(), std::vector<std::string>{"压缩包 " + dir.file("z.zip") + c.says});
        EXPECT_EQ(Tree(dir.path()).size(), 1u);  // the archive alone
    }
}

#ifndef _WIN32
// A member larger than the process's file-size limit: without care the write would raise SIGXFSZ and
// end the process; here the unpacking fails, says so and leaves nothing. Windows has no such limit.
TEST(Kestun, AFileSizeLimitFailsTheUnpackingWithoutASignal) {
    TempDir dir;
    WriteFile(dir.file("z.zip"), MakeZip({{"small.txt", "small"}, {"big.bin", std::string(1 << 20, 'x')}}));
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit limit { 64 << 10, 64 << 10 };
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        vorntest::MessageLog log;
        const bool unpacked = Unpack(dir.file("z.zip"), dir.file("out"));
        const bool said = log.texts() == std::vector<std::string>{"解压压缩包 " + dir.file("z.zip") +
                                                                  " 时写入失败（File too large），已解压的文件已删除"};
        _exit(unpacked ? 1 : said ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Tree(dir.path()).size(), 1u);
}
#endif

// Every write of an unpacking failed in turn, as on a full disk: the call fails, says so, and what it had
// written is gone, folders it made included.
TEST(Kestun, AWriteThatFailsRemovesWhatTheUnpackingWrote) {
    TempDir dir;
    WriteFile(dir.file("z.zip"),
              MakeZip({{"a.txt", "a"}, {"sub/deeper/b.txt", std::string(200000, 'b')}, {"c.txt", "c"}}));
    for (unsigned nth = 1;; ++nth) {
        SCOPED_TRACE("call " + std::to_string(nth));
        vorntest::MessageLog log;
        ArmFileFault(nth, ENOSPC, true);
        const bool unpacked = Unpack(dir.file("z.zip"), dir.file("out"));
        const unsigned injected = FileFaultsInjected();
        DisarmFileFault();
        if (injected == 0) {
            EXPECT_TRUE(unpacked);
            break;
        }
        EXPECT_FALSE(unpacked);
        EXPECT_EQ(log.texts(), std::vector<std::string>{"解压压缩包 " + dir.file("z.zip") +
                                                        " 时写入失败（No space left on device），已解压的文件已删除"});
        EXPECT_EQ(Tree(dir.path()).size(), 1u);
    }
}

TEST(Kestun, ReadsOneMemberStraightFromTheArchiveWithinItsCap) {
    TempDir dir;
    WriteFile(dir.file("z.zip"), MakeZip({{"a.txt", "first"}, {"sub/b.txt", "second"}, Zeros(20, "zeros")}));
    struct Case {
        const char* name;
        size_t cap;
        kestun::MemberRead result;
        std::string data;
    };
    const std::vector<Case> cases = {
        {"a.txt", 5, kestun::MemberRead::Read, "first"},
        {"sub/b.txt", 100, kestun::MemberRead::Read, "second"},
        {"a.txt", 4, kestun::MemberRead::TooLarge, "(unchanged)"},
        {"zeros", 1 << 20, kestun::MemberRead::TooLarge, "(unchanged)"},
        {"b.txt", 100, kestun::MemberRead::Missing, "(unchanged)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string data = "(unchanged)";
        EXPECT_EQ(kestun::ReadArchiveMember(G(dir.file("z.zip")), c.name, c.cap, data), c.result);
        EXPECT_EQ(data, c.data);
    }
    std::string data;
    WriteFile(dir.file("bad.zip"), MakeZip({{"a.txt", "aaaa", false, 0100644, true}}));
    EXPECT_EQ(kestun::ReadArchiveMember(G(dir.file("bad.zip")), "a.txt", 100, data), kestun::MemberRead::Missing);
    EXPECT_EQ(kestun::ReadArchiveMember(G(dir.file("none.zip")), "a.txt", 100, data), kestun::MemberRead::Missing);
    EXPECT_EQ(Tree(dir.path()).size(), 2u);  // nothing written beside the archives
}

TEST(Kestun, NamesWithoutTheUtf8FlagReadAsCodePage936) {
    TempDir dir;
    const CString gbkName = G("工程/数据.xml");
    WriteFile(dir.file("z.zip"), MakeZip({{gbkName.str(), "d"}, {"子.txt", "u", true}}));
    ASSERT_TRUE(Unpack(dir.file("z.zip"), dir.file("out")));
    EXPECT_EQ(Tree(dir.file("out")),
              (std::map<std::string, std::string>{{"工程", "/"}, {"工程/数据.xml", "d"}, {"子.txt", "u"}}));
}

// ---- Tovrel -------------------------------------------------------------------------------------------

namespace {

class TovrelTest : public ::testing::Test {
protected:
    void SetUp() override { tovrel::Reset(); }
    void TearDown() override { tovrel::Reset(); }

    static std::vector<std::string> Utf8(const std::vector<CString>& v) {
        std::vector<std::string> out;
        for (const CString& s : v) out.push_back(U(s));
        return out;
    }
    static std::vector<std::string> Components() {
        CStringArray out;
        CInterItem::GetComponent(0, out);
        return vorntest::ToVector(out);
    }
    // The members of the archive as text, unpacked with the archive library.
    static std::map<std::string, std::string> Members(const TempDir& dir, const std::string& archive) {
        fs::remove_all(vorntest::Path(dir.file("peek")));
        EXPECT_TRUE(Unpack(archive, dir.file("peek")));
        return Tree(dir.file("peek"));
    }
};

}  // namespace

TEST_F(TovrelTest, FreshStateHasNoComponentsAndAClearFlag) {
    CStringArray out;
    out.Add("kept");
    CInterItem::GetComponent(0, out);
    EXPECT_EQ(vorntest::ToVector(out), std::vector<std::string>{"kept"});
    EXPECT_FALSE(CSave_flag::Get_save_flag());
    EXPECT_TRUE(tovrel::NamedSettings().empty());
    EXPECT_TRUE(tovrel::Floors().empty());
}

TEST_F(TovrelTest, RecordsEveryCallInOrderWithItsArguments) {
    tovrel::SetComponents({G("墙"), G("梁")});
    tovrel::SetSaveFlag(true);
    std::unique_ptr<CStringArray> settings(vorntest::NewArray({"B1", "清单库", "", "Q1", "q", "r", "", "2F", "3.3", ""}));
    std::unique_ptr<CStringArray> floors(
        vorntest::NewArray({"1", "首层", "3", "0", "C30", "M5", "a.dwg", "", "", "", ""}));
    CSave_flag::Set_ProjData(settings.get());
    CSave_flag::Set_FloorData(floors.get());
    settings->RemoveAll();
    floors->SetAt(1, "changed");
    EXPECT_EQ(CInterItem::Initial(G("无档案\\工程.xml")), 0);
    CStringArray out;
    out.Add("x");
    CInterItem::GetComponent(0, out);
    CInterItem::GetComponent(3, out);
    const bool flag = CSave_flag::Get_save_flag();
    CInterItem::SaveAll(G("no-extension"));  // nothing to write, the flag still clears
    CSave_flag::x_Writexml(G("no-extension"));

    EXPECT_TRUE(flag);
    EXPECT_FALSE(CSave_flag::Get_save_flag());
    EXPECT_EQ(vorntest::ToVector(out), (std::vector<std::string>{"x", "墙", "梁"}));
    // The copies survive the caller's arrays changing.
    EXPECT_EQ(Utf8(tovrel::NamedSettings()),
              (std::vector<std::string>{"B1", "清单库", "", "Q1", "q", "r", "", "2F", "3.3", ""}));
    EXPECT_EQ(U(tovrel::Floors().at(1)), "首层");
    EXPECT_EQ(U(tovrel::InitialPath()), "无档案\\工程.xml");

    std::vector<std::pair<std::string, std::vector<std::string>>> calls;
    for (const tovrel::Call& call : tovrel::TakeCalls()) calls.emplace_back(call.op, Utf8(call.args));
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"Set_ProjData", {"B1", "清单库", "", "Q1", "q", "r", "", "2F", "3.3", ""}},
        {"Set_FloorData", {"1", "首层", "3", "0", "C30", "M5", "a.dwg", "", "", "", ""}},
        {"Initial", {"无档案\\工程.xml"}},
        {"GetComponent", {"0"}},
        {"GetComponent", {"3"}},
        {"Get_save_flag", {}},
        {"SaveAll", {"no-extension"}},
        {"x_Writexml", {"no-extension"}},
        {"Get_save_flag", {}},
    };
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(tovrel::PeekCalls().empty());  // taken
}

TEST_F(TovrelTest, SaveAllWritesTheArchiveThatInitialReadsBack) {
    TempDir dir;
    const std::vector<std::string> names = {"墙", "a&b<\"c\">'", "tab\tline\nend", ""};
    std::vector<CString> gbk;
    for (const std::string& n : names) gbk.push_back(G(n));
    tovrel::SetComponents(gbk);
    tovrel::SetSaveFlag(true);
    std::unique_ptr<CStringArray> settings(vorntest::NewArray({"当前 & <值>"}));
    CSave_flag::Set_ProjData(settings.get());
    const CString doc = G(Backslashed(dir.file("工程.xml")));
    CInterItem::SaveAll(doc);

    EXPECT_FALSE(CSave_flag::Get_save_flag());
    ASSERT_TRUE(vorntest::FileExists(dir.file("工程.alqy")));
    const std::map<std::string, std::string> members = Members(dir, dir.file("工程.alqy"));
    ASSERT_EQ(members.size(), 2u);
    EXPECT_NE(members.at("Items.xml").find("edition=\"own\""), std::string::npos);
    EXPECT_NE(members.at("Items.xml").find("value=\"当前 &amp; &lt;值&gt;\""), std::string::npos);
    EXPECT_NE(members.at("Actions.xml").find("op=\"SaveAll\""), std::string::npos);
    EXPECT_NE(members.at("Actions.xml").find("op=\"Set_ProjData\""), std::string::npos);
    // No scratch folder is left in the directory.
    EXPECT_EQ(Tree(dir.path()).count("工程"), 0u);

    tovrel::Reset();
    EXPECT_EQ(CInterItem::Initial(doc), 1);
    EXPECT_EQ(Components(), names);

    // The other edition's archive carries its marker; the same components read back from it.
    CSave_flag::x_Writexml(G(dir.file("另.xml")));
    EXPECT_NE(Members(dir, dir.file("另.alqy")).at("Items.xml").find("edition=\"other\""), std::string::npos);
    tovrel::Reset();
    EXPECT_EQ(CInterItem::Initial(G(dir.file("另.xml"))), 1);
    EXPECT_EQ(Components(), names);
}

TEST_F(TovrelTest, InitialWithoutAReadableArchiveKeepsTheComponents) {
    TempDir dir;
    tovrel::SetComponents({G("柱")});
    WriteFile(dir.file("bad.alqy"), "not an archive");
    WriteFile(dir.file("other.alqy"), MakeZip({{"Other.xml", "<x/>"}}));
    for (const char* doc : {"none.xml", "bad.xml", "other.xml", "no-extension"}) {
        SCOPED_TRACE(doc);
        EXPECT_EQ(CInterItem::Initial(G(dir.file(doc))), 0);
        EXPECT_EQ(Components(), std::vector<std::string>{"柱"});
    }
}

TEST_F(TovrelTest, InitialReadsTheComponentListStraightFromTheArchiveWithinItsCap) {
    TempDir dir;
    vorntest::ScratchTemp scratch;
    vorntest::MessageLog log;
    // Beside the list, a member no unpacking would take: it is never touched.
    const std::string items = "<Items><Components><Component name=\"墙\"/></Components></Items>";
    WriteFile(dir.file("a.alqy"), MakeZip({{"Items.xml", items}, Zeros(257, "Actions.xml")}));
    EXPECT_EQ(CInterItem::Initial(G(dir.file("a.xml"))), 1);
    EXPECT_EQ(Components(), std::vector<std::string>{"墙"});
    EXPECT_TRUE(log.texts().empty());

    // A list beyond its cap is refused with a message; the components stay.
    WriteFile(dir.file("b.alqy"), MakeZip({Zeros(65, "Items.xml")}));
    EXPECT_EQ(CInterItem::Initial(G(dir.file("b.xml"))), 0);
    EXPECT_EQ(Components(), std::vector<std::string>{"墙"});
    EXPECT_EQ(log.texts(), std::vector<std::string>{dir.file("b.alqy") + " 中的构件列表超过 64 MB，未读取"});

    EXPECT_TRUE(scratch.Entries().empty());
    EXPECT_EQ(Tree(dir.path()).size(), 2u);
}

// An archive read at one open and changed before the next is read again, however it changed.
TEST_F(TovrelTest, InitialSeesTheArchiveChangedBetweenOpens) {
    TempDir dir;
    const auto list = [](const char* name) {
        return MakeZip({{"Items.xml", std::string("<Items><Components><Component name=\"") + name +
                                          "\"/></Components></Items>"}});
    };
    const std::string archive = dir.file("p.alqy");
    const CString doc = G(dir.file("p.xml"));
    WriteFile(archive, list("墙"));
    ASSERT_EQ(CInterItem::Initial(doc), 1);
    // Read again unchanged: the list is the archive's, not what the component holds meanwhile.
    tovrel::SetComponents({G("柱")});
    EXPECT_EQ(CInterItem::Initial(doc), 1);
    EXPECT_EQ(Components(), std::vector<std::string>{"墙"});

    const struct {
        const char* what;
        std::function<void()> change;
        int initial;
        std::vector<std::string> components;
    } cases[] = {
        {"replaced by another file",
         [&] {
             WriteFile(dir.file("new.alqy"), list("梁"));
             fs::rename(vorntest::Path(dir.file("new.alqy")), vorntest::Path(archive));
         },
         1, {"梁"}},
        {"written again in place, the same size", [&] { WriteFile(archive, list("板")); }, 1, {"板"}},
        {"written again, not an archive", [&] { WriteFile(archive, "not an archive"); }, 0, {"板"}},
        {"written again, readable", [&] { WriteFile(archive, list("墙")); }, 1, {"墙"}},
        {"removed", [&] { fs::remove(vorntest::Path(archive)); }, 0, {"墙"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(CInterItem::Initial(doc), c.initial);
        EXPECT_EQ(Components(), c.components);
    }
}

// An archive that is there but whose component list could not be read may be the only copy of the
// calculation items: the saves of that document leave it byte for byte, say so and keep the data
// unsaved, until an Initial reads one or finds none. Other archives are written as ever.
TEST_F(TovrelTest, AnArchiveInitialCouldNotReadIsNeverReplaced) {
    TempDir dir;
    vorntest::ScratchTemp scratch;
    const std::string items = "<Items><Components><Component name=\"墙\"/></Components></Items>";
    const std::string whole = MakeZip({{"Items.xml", items}});
    const struct {
        const char* what;
        std::string bytes;
        size_t messagesOfInitial;
    } cases[] = {
        {"truncated", whole.substr(0, whole.size() / 2), 0},
        {"not an archive", "not an archive", 0},
        {"no component list", MakeZip({{"Other.xml", "<x/>"}}), 0},
        {"a list that is no items document", MakeZip({{"Items.xml", "<Other/>"}}), 0},
        {"a list beyond its cap", MakeZip({Zeros(65, "Items.xml")}), 1},
    };
    const std::string doc = dir.file("p.xml"), archive = dir.file("p.alqy");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vorntest::MessageLog log;
        WriteFile(archive, c.bytes);
        tovrel::SetComponents({G("柱")});
        EXPECT_EQ(CInterItem::Initial(G(doc)), 0);
        EXPECT_EQ(U(tovrel::UnreadableArchive()), archive);
        EXPECT_EQ(log.texts().size(), c.messagesOfInitial);
        log.clear();
        tovrel::SetSaveFlag(false);
        CInterItem::SaveAll(G(doc));
        CSave_flag::x_Writexml(G(doc));
        EXPECT_EQ(vorntest::ReadFile(archive), c.bytes);
        const std::string said = "计算项数据文件 " + archive + " 无法读取，未保存，以免覆盖原文件";
        EXPECT_EQ(log.texts(), (std::vector<std::string>{said, said}));
        EXPECT_TRUE(CSave_flag::Get_save_flag());

        // Another document's archive is written.
        CInterItem::SaveAll(G(dir.file("q.xml")));
        EXPECT_EQ(Members(dir, dir.file("q.alqy")).count("Items.xml"), 1u);
        // An Initial that finds no archive ends the protection.
        fs::remove(dir.file("q.alqy"));
        EXPECT_EQ(CInterItem::Initial(G(dir.file("q.xml"))), 0);
        EXPECT_TRUE(tovrel::UnreadableArchive().IsEmpty());
        CInterItem::SaveAll(G(doc));
        EXPECT_FALSE(CSave_flag::Get_save_flag());
        EXPECT_EQ(Members(dir, archive).count("Items.xml"), 1u);
        fs::remove(dir.file("q.alqy"));
    }
    // A readable archive, or none at all, is no reason to keep anything.
    WriteFile(archive, whole);
    EXPECT_EQ(CInterItem::Initial(G(doc)), 1);
    EXPECT_TRUE(tovrel::UnreadableArchive().IsEmpty());
    EXPECT_TRUE(scratch.Entries().empty());
}

TEST_F(TovrelTest, AnArchiveThatCannotBeWrittenIsReportedAndTheDataStaysUnsaved) {
    TempDir dir;
    vorntest::ScratchTemp scratch;
    vorntest::MessageLog log;
    tovrel::SetComponents({G("墙")});
    fs::create_directories(dir.file("p.alqy/inside"));  // a folder where the archive goes
    const std::vector<std::string> said{"计算项数据未能保存到 " + dir.file("p.alqy") + "，请检查磁盘空间和写入权限"};

    CInterItem::SaveAll(G(dir.file("p.xml")));
    EXPECT_TRUE(CSave_flag::Get_save_flag());
    EXPECT_EQ(log.texts(), said);
    log.clear();
    CSave_flag::x_Writexml(G(dir.file("p.xml")));
    EXPECT_EQ(log.texts(), said);
    EXPECT_EQ(Tree(dir.path()), (std::map<std::string, std::string>{{"p.alqy", "/"}, {"p.alqy/inside", "/"}}));
    EXPECT_TRUE(scratch.Entries().empty());

    // Once the way is clear the next save writes, and the log kept the calls of the failed ones.
    fs::remove_all(dir.file("p.alqy"));
    log.clear();
    CInterItem::SaveAll(G(dir.file("p.xml")));
    EXPECT_FALSE(CSave_flag::Get_save_flag());
    EXPECT_TRUE(log.texts().empty());
    const std::string actions = Members(dir, dir.file("p.alqy")).at("Actions.xml");
    EXPECT_NE(actions.find("op=\"x_Writexml\""), std::string::npos);
    EXPECT_NE(actions.find("op=\"SaveAll\""), actions.rfind("op=\"SaveAll\""));
    EXPECT_TRUE(scratch.Entries().empty());
}

// Every file-system call of the component's archive write failed in turn, once or from then on: a
// failure is always reported and leaves the data unsaved and the folder as it was. The members are made
// in memory: the archive's own replacement is all the write does on disk, and no scratch folder is made.
TEST_F(TovrelTest, ArchiveWritesUnderFaultsAreReportedAndLeaveNothingBehind) {
    TempDir dir;
    vorntest::ScratchTemp scratch;
    tovrel::SetComponents({G("墙")});
    ArmFileFault(0, 0);
    CInterItem::SaveAll(G(dir.file("p.xml")));
    const std::vector<std::string> calls = FileCallLog();
    DisarmFileFault();
    ASSERT_GE(calls.size(), 5u);  // open, write, fsync, close, rename of the archive's temporary
    for (const std::string& call : calls) EXPECT_NE(call.find("p.alqy"), std::string::npos) << call;
    for (const bool sticky : {false, true})
    for (unsigned nth = 1;; ++nth) {
        SCOPED_TRACE((sticky ? "from call " : "call ") + std::to_string(nth));
        vorntest::MessageLog log;
        fs::remove(dir.file("p.alqy"));
        ArmFileFault(nth, EIO, sticky);
        CInterItem::SaveAll(G(dir.file("p.xml")));
        const unsigned injected = FileFaultsInjected();
        DisarmFileFault();
        const bool written = vorntest::FileExists(dir.file("p.alqy"));
        EXPECT_EQ(log.texts().size(), written ? 0u : 1u) << ::testing::PrintToString(log.texts());
        EXPECT_EQ(CSave_flag::Get_save_flag(), !written);
        EXPECT_TRUE(scratch.Entries().empty());
        if (written) {
            EXPECT_EQ(Members(dir, dir.file("p.alqy")).size(), 2u);
        } else {
            // A lasting failure may keep the archive's temporary from being removed: the next
            // replacement of the archive sweeps it once past the grace period.
            for (const auto& [name, bytes] : Tree(dir.path())) {
                EXPECT_TRUE(sticky && vornplatform::IsVornTempName(name)) << name;
                fs::remove(vorntest::Path(dir.file(name)));
            }
        }
        fs::remove_all(dir.file("peek"));
        if (injected == 0) {
            EXPECT_TRUE(written);
            EXPECT_EQ(nth, calls.size() + 1);
            break;
        }
    }
}

// ---- The component's archive through the library's save ------------------------------------------------

namespace {

class TovrelSaveTest : public fileopstest::ProjectTest {};

}  // namespace

// The library's save goes on as before when the archive cannot be written; the user sees the
// component's message, and the next save of an unchanged project writes again.
TEST_F(TovrelSaveTest, AFailedArchiveWriteIsSeenAndTheNextSaveTriesAgain) {
    OpenFixture("basic.xml");
    fs::create_directories(dir.file("basic.alqy/inside"));
    CFVornEngData::SetEngName(G("新名"));
    EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"计算项数据未能保存到 " + dir.file("basic.alqy") +
                                                    "，请检查磁盘空间和写入权限"});
    EXPECT_EQ(fileopstest::LoadTree(dir.file("basic.xml")).Attr("ProjName"), "新名");
    EXPECT_TRUE(fs::is_directory(dir.file("basic.alqy/inside")));

    fs::remove_all(dir.file("basic.alqy"));
    log.clear();
    tovrel::ClearCalls();
    EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
    EXPECT_EQ(fileopstest::Ops(tovrel::TakeCalls()),
              (std::vector<std::string>{"GetComponent", "Get_save_flag", "SaveAll", "Get_save_flag"}));
    EXPECT_TRUE(log.texts().empty());
    EXPECT_TRUE(vorntest::FileExists(dir.file("basic.alqy")));
    EXPECT_TRUE(vorntest::FileExists(dir.file("basicback1.alqy")));
}

// ---- VornCalSData -------------------------------------------------------------------------------------

// On Linux the suite's folder holds no vorninfo.ini, so the default is the configuration folder, found
// from the library's own folder as an installed tree finds it (the program's folder, when it holds one:
// the command line's suite).
TEST(VornCalSData, DefaultsToTheProgramFolderUntilSet) {
    // A new object, as the library's global is at start-up, whatever earlier cases set it to.
    CComPar fresh;
    const CString before = fresh.GetSysPath();
#ifdef _WIN32
    char program[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, program, MAX_PATH);
    const std::string path(program, n);
    EXPECT_EQ(before.str(), path.substr(0, path.find_last_of('\\')));
#else
    ASSERT_FALSE(fs::exists(fs::read_symlink("/proc/self/exe").parent_path() / "vorninfo.ini"));
    EXPECT_EQ(U(before), VORN_TEST_CONFIG_FOLDER);
    EXPECT_EQ(U(VornConfigFolder()), VORN_TEST_CONFIG_FOLDER);
#endif
    fresh.SetSysPath(G("配置\\目录"));
    EXPECT_EQ(U(fresh.GetSysPath()), "配置\\目录");
}
