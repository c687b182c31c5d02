// The sibling stand-ins: the archive library (Kestun), the calculation-item component (Tovrel) and the
// shared data (VornCalSData).
#include <Kestun.h>
#include <Tovrel.h>
#include <TovrelControl.h>
#include <VornCalSData.h>
#include <gtest/gtest.h>
#include <winapi.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;
using vorntest::G;
using vorntest::ReadFile;
using vorntest::TempDir;
using vorntest::U;
using vorntest::WriteFile;

namespace {

// ---- a tiny zip writer for crafted archives (stored members, no compression) ---------------------------

struct RawMember {
    std::string name;  // bytes as stored
    std::string data;
    bool utf8Flag = false;
    uint32_t unixMode = 0100644;  // S_IFLNK | 0777 makes a symbolic link
    bool badCrc = false;
    uint32_t declaredSize = 0;  // 0: the data's size
};

uint32_t Crc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::string MakeZip(const std::vector<RawMember>& members) {
    std::string out, central;
    for (const RawMember& m : members) {
        const uint32_t offset = static_cast<uint32_t>(out.size());
        const uint32_t crc = Crc32(m.data) ^ (m.badCrc ? 1u : 0u);
        const uint32_t size = m.declaredSize != 0 ? m.declaredSize : static_cast<uint32_t>(m.data.size());
        const uint32_t flags = m.utf8Flag ? 0x0800 : 0;
        auto common = [&](std::string& h) {
            Put16(h, 20);     // version needed
            Put16(h, flags);  // general purpose flags
            Put16(h, 0);      // stored
            Put16(h, 0);      // time
            Put16(h, 0x21);   // date: 1980-01-01
            Put32(h, crc);
            Put32(h, size);
            Put32(h, size);
            Put16(h, static_cast<uint32_t>(m.name.size()));
            Put16(h, 0);  // extra field length
        };
        Put32(out, 0x04034b50);
        common(out);
        out += m.name;
        out += m.data;

        Put32(central, 0x02014b50);
        Put16(central, (3u << 8) | 20);  // made by Unix
        common(central);
        Put16(central, 0);  // comment length
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        Put32(central, m.unixMode << 16);
        Put32(central, offset);
        central += m.name;
    }
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(members.size()));
    Put16(out, static_cast<uint32_t>(members.size()));
    Put32(out, static_cast<uint32_t>(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directories(vorntest::Path(dir.file("box/in")));
        WriteFile(dir.file("z.zip"), MakeZip({{"ok.txt", "ok"}, c.bad, {"after/ok2.txt", "ok2"}}));
        EXPECT_FALSE(Unpack(dir.file("z.zip"), dir.file("box/in")));
        // The good members are there, nothing else is, inside the folder or beside it.
        EXPECT_EQ(Tree(dir.path()), (std::map<std::string, std::string>{{"box", "/"},
                                                                        {"box/in", "/"},
                                                                        {"box/in/ok.txt", "ok"},
                                                                        {"box/in/after", "/"},
                                                                        {"box/in/after/ok2.txt", "ok2"},
                                                                        {"z.zip", ReadFile(dir.file("z.zip"))}}));
    }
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

// ---- VornCalSData -------------------------------------------------------------------------------------

TEST(VornCalSData, DefaultsToTheProgramFolderUntilSet) {
    const CString before = ComPar.GetSysPath();
#ifdef _WIN32
    char program[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, program, MAX_PATH);
    const std::string path(program, n);
    EXPECT_EQ(before.str(), path.substr(0, path.find_last_of('\\')));
#else
    EXPECT_EQ(U(before), fs::read_symlink("/proc/self/exe").parent_path().string());
#endif
    ComPar.SetSysPath(G("配置\\目录"));
    EXPECT_EQ(U(ComPar.GetSysPath()), "配置\\目录");
    ComPar.SetSysPath(before);
}
