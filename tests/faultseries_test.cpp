// Every file-system call of one operation failed in turn (EIO, then ENOSPC): the open, the plain save,
// the temporary save and the save for another edition. Each save writes a new generation of the project
// (in its name and in every floor), so a check can tell the old document from the new one and a torn
// one from both.
#include <Kestun.h>
#include <vorntemp.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "FileOpsTestUtil.h"

namespace {

using namespace fileopstest;
using vorntest::G;
namespace fs = std::filesystem;

constexpr int kFloors = 12;
constexpr int kNoRoot = -1;   // missing, unreadable or not a whole document
constexpr int kMixed = -2;    // parts of two generations
constexpr int kMissing = -3;  // no such file

int GenerationOfText(const std::string& text) {
    std::set<int> seen;
    for (size_t at = text.find("GEN-"); at != std::string::npos; at = text.find("GEN-", at + 4)) {
        size_t end = at + 4;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == at + 4 || end >= text.size() || text[end] != '-') continue;
        seen.insert(std::stoi(text.substr(at + 4, end - at - 4)));
    }
    if (seen.empty()) return kNoRoot;
    return seen.size() == 1 ? *seen.begin() : kMixed;
}

class FaultSeriesTest : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        const char* old = std::getenv("TMPDIR");
        m_oldTmp = old != nullptr ? old : "";
        m_hadTmp = old != nullptr;
        setenv("TMPDIR", m_tmp.path().c_str(), 1);
    }
    void TearDown() override {
        DisarmFileFault();
        if (m_hadTmp) {
            setenv("TMPDIR", m_oldTmp.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        ProjectTest::TearDown();
    }

    // Gives the project generation g: its name and every floor carry it.
    void SetGeneration(int g, int floorCount = kFloors) {
        const std::string mark = "GEN-" + std::to_string(g) + "-";
        CFVornEngData::SetEngName(G(mark + "工程"));
        std::vector<std::string> floors;
        for (int i = 0; i < floorCount; ++i) {
            for (const std::string& v :
                 {mark + std::to_string(i), std::to_string(i), std::string("3.3"), mark + "层", std::string("1"),
                  std::to_string(i * 3), std::string("C30"), std::string("M7.5"), std::string("f.dwg"), mark,
                  std::string("0")}) {
                floors.push_back(v);
            }
        }
        CStringArray* array = vorntest::NewArray(floors);
        CFVornEngData::SetFloorData(array);
        delete array;
        tovrel::ClearCalls();
    }

    // The generation of a document: every marker in it the same, and the document whole.
    int DocGeneration(const std::string& name, size_t floorCount = kFloors) const {
        if (!Exists(name)) return kMissing;
        const Node root = LoadTree(dir.file(name));
        if (root.name == "<no root>" || root.Child("工程楼层").children.size() != floorCount) return kNoRoot;
        return GenerationOfText(File(name));
    }

    // The generation of an archive, by the floors its "Items.xml" holds.
    int ArchiveGeneration(const std::string& name) const {
        if (!Exists(name)) return kMissing;
        vorntest::TempDir out;
        CString archive = dir.gbk(name);
        CString folder = G(out.path());
        if (!CVornAzZip::VornAzUnZip(archive, folder)) return kNoRoot;
        return GenerationOfText(vorntest::ReadFile(out.file("Items.xml")));
    }

    // Entries of the project folder beyond the project's own files, and everything in the temporary folder.
    std::vector<std::string> Leftovers(const std::set<std::string>& expected) const {
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (!expected.count(name)) left.push_back(name);
        }
        for (const auto& e : fs::directory_iterator(m_tmp.path())) {
            left.push_back("TMP/" + e.path().filename().string());
        }
        return left;
    }

    static int OpenDescriptors() {
        int n = 0;
        if (DIR* d = opendir("/proc/self/fd")) {
            while (readdir(d) != nullptr) ++n;
            closedir(d);
        }
        return n;
    }

    struct Outcome {
        bool threw = false;
        HRESULT error = S_OK;
        int result = 0;
    };
    template <class F>
    static Outcome Run(F f) {
        Outcome o;
        try {
            o.result = f();
        } catch (const _com_error& e) {
            o.threw = true;
            o.error = e.Error();
        }
        return o;
    }

    // One operation under every single fault: counts its calls once, then fails call n = 1..K with each
    // error. check gets the call that failed ("write /path/..."), the generation of document doc before
    // the operation, the one the operation was to write, and the outcome.
    void Series(const std::string& doc, const std::function<Outcome()>& op,
                const std::function<void(const std::string& call, int before, int gen, const Outcome&)>& check) {
        SetGeneration(++m_gen);
        ArmFileFault(0, 0);
        op();
        const std::vector<std::string> calls = FileCallLog();
        DisarmFileFault();
        ASSERT_FALSE(calls.empty());
        for (int error : {EIO, ENOSPC}) {
            for (size_t n = 1; n <= calls.size(); ++n) {
                const std::string call = calls[n - 1];
                SCOPED_TRACE(std::string(error == EIO ? "EIO" : "ENOSPC") + " at call " + std::to_string(n) + ": " +
                             call);
                const int before = DocGeneration(doc);
                SetGeneration(++m_gen);
                const int fds = OpenDescriptors();
                ArmFileFault(static_cast<unsigned>(n), error);
                const Outcome outcome = op();
                DisarmFileFault();
                EXPECT_EQ(1u, FileFaultsInjected());
                EXPECT_EQ(fds, OpenDescriptors()) << "a descriptor leaked";
                EXPECT_EQ(vorntest::kMainComDepth, ComInitializeDepth());
                check(call, before, m_gen, outcome);
                log.clear();
                if (HasFatalFailure()) return;
            }
        }
    }

    // The documents of the plain save: whole, old or new, the backups and archives never ahead of it.
    void CheckSavedDocument(const std::string& base, int before, int gen, bool backups) {
        const int doc = DocGeneration(base + ".xml");
        EXPECT_TRUE(doc == before || doc == gen) << "document generation " << doc;
        const int archive = ArchiveGeneration(base + ".alqy");
        EXPECT_TRUE(archive >= 0 && archive <= doc) << "archive generation " << archive << ", document " << doc;
        if (!backups) return;
        const int docBackup = DocGeneration(base + "back1.xml");
        EXPECT_TRUE(docBackup >= 0 && docBackup <= doc) << "document backup " << docBackup << ", document " << doc;
        const int archiveBackup = ArchiveGeneration(base + "back1.alqy");
        EXPECT_TRUE(archiveBackup >= 0 && archiveBackup <= doc)
            << "archive backup " << archiveBackup << ", document " << doc;
    }

    static bool OnFile(const std::string& call, const std::string& name) {
        return call.find("/." + name + "~vorn-save-") != std::string::npos;
    }

    // The project saved once under its generation, so the document, the archive and both backups exist.
    void SavedProject() {
        OpenFixture("basic.xml", "p.xml");
        SetGeneration(++m_gen);
        ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
        ASSERT_EQ(m_gen, DocGeneration("p.xml"));
        tovrel::ClearCalls();
    }

    const std::set<std::string> kProjectFiles{"vorninfo.ini", "p.xml", "p.alqy", "pback1.xml", "pback1.alqy"};
    vorntest::TempDir m_tmp;
    std::string m_oldTmp;
    bool m_hadTmp = false;
    int m_gen = 0;
};

TEST_F(FaultSeriesTest, PlainSave) {
    SavedProject();
    Series("p.xml", [] { return Run([] { return CFVornEngData::SaveVornFile(CString()) ? 1 : 0; }); },
           [this](const std::string& call, int before, int gen, const Outcome& o) {
               CheckSavedDocument("p", before, gen, true);
               const int doc = DocGeneration("p.xml");
               // A save that reports success wrote the document; one that did not, left it.
               EXPECT_EQ(o.threw, doc == before) << "document generation " << doc;
               if (!o.threw) {
                   EXPECT_EQ(1, o.result);
               }
               if (OnFile(call, "p.xml")) {
                   EXPECT_TRUE(o.threw) << "a failing call on the document passed";
               }
               EXPECT_EQ(std::vector<std::string>{}, Leftovers(kProjectFiles));
           });
}

TEST_F(FaultSeriesTest, SaveForAnotherEdition) {
    SavedProject();
    ASSERT_TRUE(CFVornEngData::x_SaveVornFile(dir.gbk("x.xml"), 0, CString()));
    std::set<std::string> files = kProjectFiles;
    files.insert({"x.xml", "x.alqy"});
    const int own = DocGeneration("p.xml");
    Series("x.xml",
           [this] {
               return Run([this] { return CFVornEngData::x_SaveVornFile(dir.gbk("x.xml"), 0, CString()) ? 1 : 0; });
           },
           [&](const std::string& call, int before, int gen, const Outcome& o) {
               CheckSavedDocument("x", before, gen, false);
               const int doc = DocGeneration("x.xml");
               EXPECT_EQ(o.threw, doc == before) << "document generation " << doc;
               if (OnFile(call, "x.xml")) {
                   EXPECT_TRUE(o.threw) << "a failing call on the document passed";
               }
               EXPECT_EQ(own, DocGeneration("p.xml"));  // the project's own document is not touched
               EXPECT_EQ(std::vector<std::string>{}, Leftovers(files));
           });
}

TEST_F(FaultSeriesTest, TemporarySave) {
    SavedProject();
    CFVornEngData::SaveAsTempVornFile(dir.gbk("t.xml"));
    std::set<std::string> files = kProjectFiles;
    files.insert({"t.xml", "t.alqy"});
    Series("p.xml", [this] { return Run([this] { CFVornEngData::SaveAsTempVornFile(dir.gbk("t.xml")); return 1; }); },
           [&](const std::string& call, int before, int gen, const Outcome& o) {
               const int own = DocGeneration("p.xml");
               EXPECT_TRUE(own == before || own == gen) << "own document " << own;
               EXPECT_EQ(o.threw, own == before) << "own document " << own;
               const int copy = DocGeneration("t.xml");
               EXPECT_TRUE(copy >= 0 && copy <= gen) << "copy " << copy;
               EXPECT_GE(ArchiveGeneration("t.alqy"), 0);
               EXPECT_LE(ArchiveGeneration("p.alqy"), own);
               if (OnFile(call, "t.xml") || OnFile(call, "p.xml")) {
                   EXPECT_TRUE(o.threw) << "a failing call on a document passed";
               }
               EXPECT_EQ(std::vector<std::string>{}, Leftovers(files));

               // Whatever failed, the project's path is its own: the next plain save writes p.xml.
               SetGeneration(++m_gen);
               EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
               EXPECT_EQ(m_gen, DocGeneration("p.xml"));
               EXPECT_LT(DocGeneration("t.xml"), m_gen);
           });
}

// Every call of an open failed in turn, on a document longer than one read block and on one declared in
// GBK (read again whole and decoded): the open fails cleanly (result 0, nothing raised), nothing is
// written, and the save after it is refused; Series checks that no descriptor leaks.
TEST_F(FaultSeriesTest, Open) {
    constexpr int kOpenFloors = 3000;
    OpenFixture("basic.xml", "p.xml");
    SetGeneration(++m_gen, kOpenFloors);
    ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
    ASSERT_GT(fs::file_size(dir.file("p.xml")), 2u * 256 * 1024);  // several reads
    const CString gbk = G(File("p.xml"));
    vorntest::WriteFile(dir.file("g.xml"), "<?xml version=\"1.0\" encoding=\"GBK\"?>" +
                                               std::string(static_cast<const char*>(gbk), gbk.GetLength()));
    ASSERT_EQ(1, CFVornEngData::OpenVornFile(dir.gbk("g.xml"), false));
    const int gen = m_gen;

    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        files[name] = File(name);
    }
    for (const char* doc : {"p.xml", "g.xml"}) {
        SCOPED_TRACE(doc);
        const CString path = dir.gbk(doc);
        ArmFileFault(0, 0);
        ASSERT_EQ(1, CFVornEngData::OpenVornFile(path, false));
        const std::vector<std::string> calls = FileCallLog();
        DisarmFileFault();
        const auto reads = std::count_if(calls.begin(), calls.end(),
                                         [](const std::string& c) { return c.rfind("read ", 0) == 0; });
        EXPECT_GE(reads, 3) << "reads of data and one of the end, at least";
        Series(doc, [path] { return Run([path] { return CFVornEngData::OpenVornFile(path, false); }); },
               [&](const std::string&, int, int, const Outcome& o) {
                   EXPECT_FALSE(o.threw);
                   EXPECT_EQ(0, o.result);
                   // The document that could not be read is never overwritten by what was read of it.
                   tovrel::SetSaveFlag(true);
                   EXPECT_FALSE(CFVornEngData::SaveVornFile(CString()));
                   for (const auto& [name, bytes] : files) EXPECT_TRUE(bytes == File(name)) << name << " changed";
                   std::set<std::string> names = kProjectFiles;
                   names.insert("g.xml");
                   EXPECT_EQ(std::vector<std::string>{}, Leftovers(names));
               });
        ASSERT_EQ(1, CFVornEngData::OpenVornFile(path, false));
        EXPECT_EQ("GEN-" + std::to_string(gen) + "-工程", U(CFVornEngData::GetEngName()));
    }
}

// SIGKILL at random moments of a child that saves without pause, plain and temporary saves in turn, a
// new generation each time; small projects and a large one. After each kill: the document whole and
// opening, backups and archive readable and never ahead of it, and the next saves sweep every temporary
// the killed process left.
TEST_F(FaultSeriesTest, KillAtRandomMoments) {
    SavedProject();
    CFVornEngData::SaveAsTempVornFile(dir.gbk("t.xml"));
    std::set<std::string> files = kProjectFiles;
    files.insert({"t.xml", "t.alqy"});
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto testStart = std::chrono::steady_clock::now();

    constexpr int kSmallTrials = 200, kLargeTrials = 30, kLargeFloors = 500;
    std::chrono::microseconds cycle{0};
    for (int trial = 0; trial < kSmallTrials + kLargeTrials; ++trial) {
        const int floors = trial < kSmallTrials ? kFloors : kLargeFloors;
        SCOPED_TRACE("trial " + std::to_string(trial));
        if (trial == 0 || trial == kSmallTrials) {
            // One plain and one temporary save of the project's size, timed, give the window the kill
            // moments fall in.
            SetGeneration(++m_gen, floors);
            ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
            const auto t0 = std::chrono::steady_clock::now();
            SetGeneration(++m_gen, floors);
            ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
            CFVornEngData::SaveAsTempVornFile(dir.gbk("t.xml"));
            cycle = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
        }
        const int before = DocGeneration("p.xml", floors);
        ASSERT_EQ(m_gen, before);

        const int first = m_gen + 1;
        const pid_t child = fork();
        ASSERT_NE(-1, child);
        if (child == 0) {
            alarm(20);  // never outlive a parent that failed to kill
            try {
                for (int g = first;; ++g) {
                    SetGeneration(g, floors);
                    if (g % 2 == 0) {
                        CFVornEngData::SaveVornFile(CString());
                    } else {
                        CFVornEngData::SaveAsTempVornFile(dir.gbk("t.xml"));
                    }
                }
            } catch (...) {
                _exit(2);
            }
        }
        std::uniform_int_distribution<long> moment(0, cycle.count() * 3);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended early: " << status;
        m_gen += 100000;  // past every generation the child may have reached

        const int doc = DocGeneration("p.xml", floors);
        EXPECT_TRUE(doc == before || (doc >= first && doc < m_gen)) << "document generation " << doc;
        for (const char* name : {"pback1.xml"}) {
            const int g = DocGeneration(name, floors);
            EXPECT_TRUE(g >= 0 && g <= doc) << name << " generation " << g << ", document " << doc;
        }
        for (const char* name : {"p.alqy", "pback1.alqy", "t.alqy"}) {
            const int g = ArchiveGeneration(name);
            EXPECT_GE(g, 0) << name;
            if (std::string(name) != "t.alqy") {
                EXPECT_LE(g, doc) << name;
            }
        }
        EXPECT_EQ(1, CFVornEngData::OpenVornFile(dir.gbk("p.xml"), false));

        // The next saves of the same targets sweep what the killed process left, once past the grace period.
        vorntest::BackdateTemporaries(dir.path());
        vorntest::BackdateTemporaries(m_tmp.path());
        SetGeneration(++m_gen, floors);
        EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
        CFVornEngData::SaveAsTempVornFile(dir.gbk("t.xml"));
        EXPECT_EQ(std::vector<std::string>{}, Leftovers(files));
        log.clear();
        if (HasFailure()) break;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - testStart);
    std::printf("%d kills in %lld s\n", kSmallTrials + kLargeTrials, static_cast<long long>(seconds.count()));
}

}  // namespace
