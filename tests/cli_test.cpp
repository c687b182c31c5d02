// The command line vornproj, run as a program: help and usage errors, every command on the sample
// project and on bad input, with its output text and exit status.
#include <VornProjData.h>
#include <msxml.h>
#include <vorntemp.h>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <iconv.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

// Runs the built vornproj program as a child process and checks its exit status, its two output
// streams and the files it leaves behind. VornprojWith does the fork, redirection and time limit;
// Vornproj and the fixture's RunIni are shorter ways into it. Each CliTest case works on its own
// copy of the sample project in a temporary folder. Expected values come from OpenInProcess, which
// opens the same document through the library in this process, from StoredHistory, which reads the
// file through the DOM, or from literal text. JsonReader turns exports into values that can be
// compared with them.
extern char** environ;

using vorntest::G;
using vorntest::U;

namespace {

namespace fs = std::filesystem;

// VORN_BINARY_DIR is a string macro set by the build, so the suite runs the program of its own
// build tree and not one found through PATH.
const std::string kProgram = std::string(VORN_BINARY_DIR) + "/tools/vornproj/vornproj";

// The examples folder lies two levels above the fixtures. lexically_normal removes the ".." parts
// by text alone, so the path comes out clean in messages even when the file does not exist.
std::string SamplePath(const std::string& name) {
    return (fs::path(VORN_FIXTURE_DIR) / ".." / ".." / "examples" / name).lexically_normal().string();
}

// status is the exit status, 128 plus the signal number for a run ended by a signal, or kTimedOut;
// it stays -1 when no process could be started. out stays empty when standard output was sent to a
// file of the caller's.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// What differs from a plain run. The two pointers are borrowed: the strings they name must live
// until VornprojWith returns, because the writer thread and the environment are built from them
// during the call.
struct RunOptions {
    const std::string* iniEnv = nullptr;  // VORNPROJ_INI_DIR, else taken out of the environment
    std::string program = kProgram;       // a copy of the program elsewhere, to run without its vorninfo.ini
    bool asNobody = false;                // run as an unprivileged user when the tests run as root
    std::string stdoutPath;               // standard output to this file instead of a captured one
    rlim_t fileSizeLimit = RLIM_INFINITY; // the run's file-size limit (RLIMIT_FSIZE), in bytes
    const std::string* stdinPipe = nullptr;  // written into a pipe that is the run's standard input
};

// Lies outside every status a finished run can report (0 to 255) and differs from the -1 of a run
// that never started, so a comparison with an expected status fails clearly.
constexpr int kTimedOut = -2;
constexpr int kTimeoutSeconds = 30;

// Runs vornproj with args and waits at most kTimeoutSeconds: a run that hangs is killed and reported as
// kTimedOut, so no hostile input can hang the suite.
RunResult VornprojWith(const std::vector<std::string>& args, const RunOptions& options) {
    vorntest::TempDir io;
    fs::permissions(io.path(), fs::perms::all, fs::perm_options::add);
    std::string outPath = options.stdoutPath.empty() ? io.file("out") : options.stdoutPath;
    std::string errPath = io.file("err");
    std::vector<std::string> env;
    // The child gets this process's environment without VORNPROJ_INI_DIR, so a value set in the
    // developer's shell cannot change which program version the run sees. 17 is the length of the
    // name with its "=" sign.
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "VORNPROJ_INI_DIR=", 17) != 0) env.emplace_back(*e);
    }
    if (options.iniEnv != nullptr) env.push_back("VORNPROJ_INI_DIR=" + *options.iniEnv);
    // Only root can change to another user. When the tests already run unprivileged, the run stays
    // as it is and permissions apply to it anyway.
    const bool dropPrivileges = options.asNobody && ::geteuid() == 0;
    // The unprivileged user may not reach the build (a checkout in a 0700 folder): it runs a copy.
    std::string libraries;
    const std::string program =
        dropPrivileges ? vorntest::ProgramReachableByOthers(options.program, libraries) : options.program;
    // The copied program is started away from the build tree, so the loader is told where the
    // libraries it needs can be found.
    if (dropPrivileges) env.push_back("LD_LIBRARY_PATH=" + libraries);
    // envp and argv hold pointers into the strings of env and all. Both vectors must be complete
    // before their pointers are taken: a later push_back could move the strings and leave the
    // pointers dangling. Everything is prepared before the fork, since the child should allocate
    // nothing.
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2] = {-1, -1};
    if (options.stdinPipe != nullptr) {
        ::signal(SIGPIPE, SIG_IGN);  // a run that stops reading early must not end the suite
        // O_CLOEXEC closes the child's copies of both ends at execve. Without it the program would
        // itself hold the write end open and would never see the end of its input.
        if (::pipe2(in, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
    }

    RunResult r;
    pid_t pid = ::fork();
    if (pid == 0) {
        // From here to execve the child only makes system calls. Each failed step has an exit
        // status of its own: 126 redirection, 124 the size limit, 125 the change of user, 127 the
        // start of the program. A test that sees one of these knows the program never ran.
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        // dup2 gives descriptor 0 without the close-on-exec flag, so standard input survives
        // execve while the original pipe descriptors do not.
        if (in[0] >= 0 && ::dup2(in[0], 0) < 0) ::_exit(126);
        ::signal(SIGPIPE, SIG_DFL);
        // Soft and hard limit are set to the same value, so the program cannot raise it again. The
        // limit holds for any regular file the run writes, including its captured output.
        const struct rlimit limit { options.fileSizeLimit, options.fileSizeLimit };
        if (options.fileSizeLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(124);
        // The order matters: once setuid has given up root, the process no longer has the right to
        // drop its groups or change its group id.
        if (dropPrivileges && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(125);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // Input is written from a thread of its own because a pipe holds only a limited amount.
    // Writing a long text here would block before the waiting loop starts, and the time limit
    // would not apply.
    std::thread writer;
    if (in[0] >= 0) {
        ::close(in[0]);
        // The thread captures by reference, so it must be joined before this function returns; the
        // join below does that after the child has ended.
        writer = std::thread([&] {
            const std::string& text = *options.stdinPipe;
            for (size_t done = 0; done < text.size();) {
                ssize_t n = ::write(in[1], text.data() + done, text.size() - done);
                // With SIGPIPE ignored, writing to a run that has stopped reading returns -1 and
                // ends the loop quietly. A write may also take only part of the text, hence the
                // running count in done.
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            ::close(in[1]);
        });
    }
    if (pid > 0) {
        int status = 0;
        // steady_clock is used because a change of the system time must not shorten or lengthen
        // the limit. The loop asks every 5 ms, so a quick command costs little waiting.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
        pid_t done = 0;
        while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Still running at the deadline: the child is killed and then waited for, so that no
        // zombie process remains. The second waitpid may block, since SIGKILL cannot be caught or
        // ignored.
        if (done == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            r.status = kTimedOut;
        } else {
            // The same convention as a shell's: a run ended by SIGKILL (9) reads as 137, and a
            // normal exit keeps its own status.
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    // By now the child is gone and this process has closed its read end, so a writer still blocked
    // in write gets an error and returns; the join cannot wait for a reader that no longer exists.
    if (writer.joinable()) writer.join();
    // A caller that gave stdoutPath reads that file itself. The path may be a device such as
    // /dev/full, which must not be read back here.
    r.out = options.stdoutPath.empty() ? vorntest::ReadFile(outPath) : std::string();
    r.err = vorntest::ReadFile(errPath);
    return r;
}

RunResult Vornproj(const std::vector<std::string>& args, const std::string* iniEnv = nullptr) {
    RunOptions options;
    options.iniEnv = iniEnv;
    return VornprojWith(args, options);
}

// A final newline adds no empty line: "a\n" gives one line, "a\n\n" two and "" none. Tests that
// ask for size 1 thereby prove that exactly one line was printed.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// An empty part is found in every text, so a table case with an empty expectation passes this test
// without a special branch.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Terminal columns of UTF-8 text: CJK and full-width characters two, the rest one.
int Columns(const std::string& s) {
    // Decodes UTF-8 by its lead byte. For 工 (E5 B7 A5) len is 3, the mask 0xFF >> 4 leaves 5, and
    // two steps of six bits give 0x177 and then 0x5DE5, which lies in the range 0x2E80 to 0xA4CF
    // and counts two columns.
    int width = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        unsigned cp = b;
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (len > 1) cp = b & (0xFF >> (len + 1));
        // The bound on i + k keeps a sequence cut off at the end of the text from reading past it;
        // the incomplete character still counts as one.
        for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += len;
        bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
                    (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                    (cp >= 0xFFE0 && cp <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

// ---- a minimal strict JSON reader --------------------------------------------------------------------

struct Json {
    // One parsed value; type tells which of the fields below is filled. Booleans keep only their
    // type, not whether they were true or false, because no test asks for it.
    enum Type { kNull, kBool, kNumber, kString, kArray, kObject } type = kNull;
    double number = 0;
    // The content of a string, or the spelling of a number exactly as it stood in the document.
    // The spelling lets a test tell 2.5e+06 from 2500000, which number cannot.
    std::string text;
    std::vector<Json> items;
    // A vector and not a map, so that the members keep the order of the document and the export's
    // key order can be checked.
    std::vector<std::pair<std::string, Json>> members;

    // A missing key records a test failure and yields a shared null value, so that a chain such as
    // j["a"]["b"] goes on to report instead of crashing. For a repeated key the first member is
    // returned.
    const Json& operator[](const std::string& key) const {
        for (const auto& m : members) {
            if (m.first == key) return m.second;
        }
        static const Json missing;
        ADD_FAILURE() << "no key " << key;
        return missing;
    }
    std::vector<std::string> Keys() const {
        std::vector<std::string> k;
        for (const auto& m : members) k.push_back(m.first);
        return k;
    }
};

// A recursive-descent reader: Value looks at the first character and hands over to Object, Array
// or String, which call Value again for what they contain. Each leaves m_pos just behind what it
// read. A false result travels straight up, and the position is then of no further use. The text
// is held by reference and must outlive the reader.
class JsonReader {
public:
    explicit JsonReader(const std::string& s) : m_s(s) {}

    // Accepts one value with white space around it and nothing else; text after the value, such as
    // a message printed behind the JSON, makes the read fail.
    bool Read(Json& value) {
        if (!Value(value)) return false;
        Space();
        return m_pos == m_s.size();
    }

private:
    void Space() {
        while (m_pos < m_s.size() && std::strchr(" \t\r\n", m_s[m_pos]) != nullptr) ++m_pos;
    }
    // Moves on only when the whole word matches, so a failed attempt leaves the position for the
    // next one. What follows the word is not looked at here: in "nullx" the "x" is refused by the
    // caller that expects a comma, a bracket or the end.
    bool Literal(const char* word) {
        size_t n = std::strlen(word);
        if (m_s.compare(m_pos, n, word) != 0) return false;
        m_pos += n;
        return true;
    }
    bool Value(Json& v) {
        Space();
        if (m_pos >= m_s.size()) return false;
        char c = m_s[m_pos];
        if (c == '{') return Object(v);
        if (c == '[') return Array(v);
        if (c == '"') {
            v.type = Json::kString;
            return String(v.text);
        }
        // The comma operator sets the type first and then returns true; the assignment itself is
        // not the returned value.
        if (Literal("null")) return v.type = Json::kNull, true;
        if (Literal("true") || Literal("false")) return v.type = Json::kBool, true;
        // The pattern allows no leading zero: of "012" only "0" is taken, and the rest then fails
        // in the caller. The anchor ties the match to the current position.
        static const std::regex number(R"(^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?)");
        std::smatch m;
        // Only 64 characters are handed to the regular expression, so that a long document is not
        // copied for each of its numbers.
        std::string rest = m_s.substr(m_pos, 64);
        if (!std::regex_search(rest, m, number) || m.length(0) == 0) return false;
        v.type = Json::kNumber;
        v.number = std::strtod(m.str(0).c_str(), nullptr);
        v.text = m.str(0);
        m_pos += static_cast<size_t>(m.length(0));
        return true;
    }
    bool String(std::string& out) {
        // Called with the position on the opening quote, for values and for object keys alike. out
        // is appended to, so the caller passes an empty string.
        ++m_pos;
        while (m_pos < m_s.size()) {
            unsigned char c = static_cast<unsigned char>(m_s[m_pos++]);
            if (c == '"') return true;
            // Raw control characters are not allowed inside a JSON string. A remark with a line
            // break must therefore arrive as an escape, and an export that writes the break itself
            // fails here.
            if (c < 0x20) return false;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (m_pos >= m_s.size()) return false;
            char e = m_s[m_pos++];
            const char* simple = std::strchr("\"\\/bfnrt", e);
            // strchr also finds the closing zero of its list, so a NUL byte after the backslash
            // would count as a known escape without the second test.
            if (simple != nullptr && e != '\0') {
                out += "\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"];
            } else if (e == 'u' && m_pos + 4 <= m_s.size()) {
                unsigned cp = static_cast<unsigned>(std::stoul(m_s.substr(m_pos, 4), nullptr, 16));
                m_pos += 4;
                if (cp >= 0x80) return false;  // the writer escapes only control characters
                out += static_cast<char>(cp);
            } else {
                return false;
            }
        }
        return false;
    }
    // The empty array is handled before the loop, because the loop demands a value first. For the
    // same reason "[1,]" is refused: after the comma Value meets "]", which starts no value.
    bool Array(Json& v) {
        v.type = Json::kArray;
        ++m_pos;
        Space();
        if (m_pos < m_s.size() && m_s[m_pos] == ']') return ++m_pos, true;
        for (;;) {
            Json item;
            if (!Value(item)) return false;
            v.items.push_back(item);
            Space();
            if (m_pos >= m_s.size()) return false;
            char c = m_s[m_pos++];
            if (c == ']') return true;
            if (c != ',') return false;
        }
    }
    // Built like Array, with a string key and a colon before each value. "{\"a\":1,}" is refused,
    // since the character after the comma has to be the quote of another key.
    bool Object(Json& v) {
        v.type = Json::kObject;
        ++m_pos;
        Space();
        if (m_pos < m_s.size() && m_s[m_pos] == '}') return ++m_pos, true;
        for (;;) {
            Space();
            std::string key;
            if (m_pos >= m_s.size() || m_s[m_pos] != '"' || !String(key)) return false;
            Space();
            if (m_pos >= m_s.size() || m_s[m_pos++] != ':') return false;
            Json item;
            if (!Value(item)) return false;
            v.members.emplace_back(key, item);
            Space();
            if (m_pos >= m_s.size()) return false;
            char c = m_s[m_pos++];
            if (c == '}') return true;
            if (c != ',') return false;
        }
    }

    const std::string& m_s;
    size_t m_pos = 0;
};

// On malformed text the test is marked as failed with the whole text shown, and whatever was read
// up to that point is returned, so the caller's checks still run.
Json ParseJson(const std::string& text) {
    Json v;
    JsonReader reader(text);
    EXPECT_TRUE(reader.Read(v)) << "not JSON:\n" << text;
    return v;
}

// ---- documents -----------------------------------------------------------------------------------------

// A project document with the given root attributes and version records (UTF-8).
std::string Document(const std::string& rootAttributes, const std::vector<std::string>& records) {
    // The ground levels are fixed at -450 and -600 and there are no floors.
    // FloorsRefusesWhatTheCsvCannotCarryAndWritesNothing looks for the end of the floor element by
    // its exact text, so a change of its last attribute here has to be made there too.
    std::string doc = "<工程数据 " + rootAttributes + "><工程设置 建设单位=\"甲\"/>"
                      "<工程楼层 室外设计地坪标高=\"-450\" 自然地坪标高=\"-600\"/>";
    // Without records the history element is left out altogether rather than written empty; the
    // strict check of a document without history depends on that.
    if (!records.empty()) {
        doc += "<版本记录>";
        for (const std::string& r : records) doc += r;
        doc += "</版本记录>";
    }
    return doc + "</工程数据>";
}

// The attribute is spelled CADVerion here and in StoredHistory; both follow the spelling in the
// project's documents and must stay alike.
std::string Record(const std::string& version, const std::string& cad) {
    return "<EditRecord Version=\"" + version + "\" LastOpenTime=\"2023-1-2 3：4\" CADVerion=\"" + cad + "\"/>";
}

// Root attributes of a document that the program under test accepts. Cases that need another
// edition, or none, write their own attributes instead.
const char* const kQuota = "ProjType=\"定额版\" ProjName=\"测试\" Version=\"12.9.0\"";

// Every regular file under folder (relative name → bytes).
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
    // Two such maps are equal only when the same names hold the same bytes, so comparing one taken
    // before a run with one taken after shows a file that was added, removed or changed.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = vorntest::ReadFile(e.path().string());
    }
    return files;
}

// A folder holding a copy of the sample and a vorninfo.ini of the sample's program version.
class CliTest : public ::testing::Test {
protected:
    // The ASSERT lines stop a test at once when the program or the sample is absent, instead of
    // letting every later check fail for that one reason. The sample is copied because many
    // commands rewrite the document they are given.
    void SetUp() override {
        ASSERT_TRUE(fs::is_regular_file(kProgram)) << kProgram;
        ASSERT_TRUE(fs::is_regular_file(SamplePath("office-building.xml")));
        fs::copy_file(SamplePath("office-building.xml"), dir.file("office.xml"));
        // The companion archive shares the document's base name, so both are renamed together; a
        // sample without an archive is accepted.
        if (fs::exists(SamplePath("office-building.alqy"))) {
            fs::copy_file(SamplePath("office-building.alqy"), dir.file("office.alqy"));
        }
        // The version file lies in a folder of its own, so that the project folder itself contains
        // none and the version reaches the program only through --ini-dir.
        fs::create_directory(dir.file("ini"));
        vorntest::WriteFile(dir.file("ini/vorninfo.ini"), "[plenkcal]\nUpVersion=KA12.9.0\n");
    }

    std::string Sample() const { return dir.file("office.xml"); }
    std::string Ini() const { return dir.file("ini"); }
    // Puts the global option in front of the command. args is taken by value, so the caller's
    // vector is unchanged and can be used for another run.
    RunResult RunIni(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--ini-dir", Ini()});
        return Vornproj(args);
    }

    vorntest::TempDir dir;
};

// The project as the library itself answers it, opened in this process.
struct LibraryView {
    // One inner vector of eleven texts per floor, in the library's field order; the tests use
    // position 0 for the id, 8 for the drawing file and 9 for the remark.
    std::vector<std::vector<std::string>> floors;
    // Flat lists as the library fills them: settings alternates name and value, para repeats
    // group, name and value. Loops over them therefore step by two and by three.
    std::vector<std::string> settings, para;
    std::string name;
};

// The library keeps the opened project for the whole process, so after this call a test may also
// ask CFVornFloorData and CFVornEngData directly and gets answers for this document, until another
// one is opened.
LibraryView OpenInProcess(const std::string& path) {
    vorntest::MessageLog log;
    LibraryView v;
    EXPECT_EQ(CFVornEngData::OpenVornFile(G(path), false), 1);
    CStringArray floors, settings, para;
    CFVornEngData::GetFloorData(floors);
    std::vector<std::string> f = vorntest::ToVector(floors);
    // Cuts the flat list into groups of eleven: 66 texts give 6 floors. The condition k + 11 <=
    // size keeps the last group from reaching past the end.
    for (size_t k = 0; k + 11 <= f.size(); k += 11) v.floors.emplace_back(f.begin() + k, f.begin() + k + 11);
    CFVornEngData::GetSettingData(settings);
    v.settings = vorntest::ToVector(settings);
    CFVornEngData::GetParaData(para);
    v.para = vorntest::ToVector(para);
    v.name = U(CFVornEngData::GetEngName());
    return v;
}

// The version records of a document file: version attribute value and CAD platform of each.
std::vector<std::pair<std::string, std::string>> StoredHistory(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> records;
    IXMLDOMDocumentPtr doc;
    // The document is read through the DOM and not through the project library, so what a save
    // wrote is checked independently of the code that reads projects.
    EXPECT_TRUE(SUCCEEDED(doc.CreateInstance(CLSID_DOMDocument40)));
    doc->load(_variant_t(static_cast<const char*>(G(path))));
    IXMLDOMElementPtr section = doc->selectSingleNode(_bstr_t(static_cast<const char*>(G("//版本记录"))));
    if (!section) return records;
    // Assigning a node to an element pointer asks it for the element interface; the loop ends at
    // the first node that has none, or after the last one.
    for (IXMLDOMElementPtr r = section->GetfirstChild(); r; r = r->GetnextSibling()) {
        _variant_t version = r->getAttribute("Version");
        // getAttribute gives VT_NULL for an absent attribute. A record made by saving for another
        // program carries SaveAsVersion in place of Version, and the list shows whichever is
        // there.
        if (version.vt == VT_NULL) version = r->getAttribute("SaveAsVersion");
        records.emplace_back(U(static_cast<const char*>(_bstr_t(version))),
                             U(static_cast<const char*>(_bstr_t(r->getAttribute("CADVerion")))));
    }
    return records;
}

}  // namespace

// ---- help, version, usage -------------------------------------------------------------------------------

TEST(CliUsage, HelpForTheProgramAndEveryCommand) {
    // Pairs of arguments and a piece of the expected text. In the convert case a file is named
    // before --help, and that file need not exist: the request for help is answered before any
    // document is opened, with status 0 and nothing on standard error.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--help"}, "Usage: vornproj"},
        {{"-h"}, "set-floors FILE FLOORS.csv"},
        {{"info", "--help"}, "Usage: vornproj info FILE... [--strict]"},
        {{"export", "-h"}, "Usage: vornproj export FILE [--output OUT]"},
        {{"check", "--help"}, "Usage: vornproj check FILE... [--strict]"},
        {{"help"}, "Usage: vornproj"},
        {{"help", "floors"}, "Usage: vornproj floors FILE [--output OUT]"},
        {{"help", "diff"}, "--ignore-history"},
        {{"convert", "a.xml", "--help"}, "Usage: vornproj convert FILE OUT --edition N [--cad NAME]"},
        {{"temp", "--help"}, "Usage: vornproj temp FILE OUT"},
        {{"set-floors", "--help"}, "Usage: vornproj set-floors FILE FLOORS.csv"},
    };
    for (const auto& c : cases) {
        RunResult r = Vornproj(c.first);
        EXPECT_EQ(r.status, 0) << c.first[0];
        EXPECT_TRUE(Contains(r.out, c.second)) << r.out;
        EXPECT_EQ(r.err, "");
    }
    // The general help has to name every command and the global options, so a command added to the
    // program but forgotten in its help can be caught by extending this list.
    RunResult program = Vornproj({"--help"});
    for (const char* command :
         {"info", "export", "check", "convert", "temp", "floors", "set-floors", "help [COMMAND]", "--ini-dir", "--version"}) {
        EXPECT_TRUE(Contains(program.out, command)) << command;
    }
}

// regex_match must cover the whole output, so the version line has to be the only thing printed,
// with three numeric parts and one newline.
TEST(CliUsage, Version) {
    for (const char* option : {"--version", "-V"}) {
        RunResult r = Vornproj({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(std::regex_match(r.out, std::regex("vornproj [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.out;
    }
}

TEST(CliUsage, AMistypedNameGetsTheClosestAsASuggestion) {
    // Covers a doubled letter, swapped letters, a missing letter and an abbreviation, for commands
    // and for options, also with "=value" attached. The last two are too far from any known name:
    // there the hint to the help follows directly and no suggestion is made.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"infoo", "a.xml"}, "unknown command 'infoo'; did you mean 'info'? (see 'vornproj --help')"},
        {{"chekc", "a.xml"}, "did you mean 'check'?"},
        {{"conv"}, "did you mean 'convert'?"},
        {{"help", "flors"}, "unknown command 'flors'; did you mean 'floors'?"},
        {{"--verison"}, "unknown option '--verison'; did you mean '--version'?"},
        {{"check", "a.xml", "--stirct"}, "unknown option '--stirct' for check; did you mean '--strict'?"},
        {{"export", "a.xml", "--outptu=b.json"}, "did you mean '--output'?"},
        {{"diff", "a.xml", "b.xml", "--ignore-histroy"}, "did you mean '--ignore-history'?"},
        {{"frobnicate"}, "unknown command 'frobnicate' (see 'vornproj --help')"},
        {{"check", "a.xml", "--zz"}, "unknown option '--zz' for check (see"},
    };
    for (const auto& c : cases) {
        RunResult r = Vornproj(c.first);
        // A wrong name is a usage error: status 2, one line on standard error, and an empty
        // standard output so that a pipeline gets no stray text.
        EXPECT_EQ(r.status, 2) << c.second;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(Contains(r.err, c.second)) << r.err;
    }
}

TEST_F(CliTest, UsageErrorsAreOneLineAndStatusTwo) {
    // A folder that exists but holds no vorninfo.ini. Naming it with --ini-dir is a mistake in the
    // command line and is reported as such, before the document is opened.
    const std::string empty = dir.file("ini-less");
    fs::create_directory(empty);
    // Each entry breaks one rule of the command line: no command, an unknown command or option,
    // too few or too many files, a value where none is taken, a value left out or not a number,
    // and an output that is the input itself.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate", Sample()},
        {"--frobnicate", "info", Sample()},
        {"info"},
        {"info", Sample(), "--bogus"},
        {"export", Sample(), "second.xml"},
        {"help", "info", "check"},
        {"check", "--strict=yes", Sample()},
        {"export", Sample(), "--output"},
        {"convert", Sample(), dir.file("out.xml")},
        {"convert", Sample(), dir.file("out.xml"), "--edition", "one"},
        {"convert", Sample(), Sample(), "--edition", "1"},
        {"temp", Sample(), Sample()},
        {"set-floors", Sample()},
        {"--ini-dir", empty, "info", Sample()},
    };
    for (const auto& args : cases) {
        // The arguments are joined only to label a failure; with an empty argument list the label
        // is empty as well.
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        RunResult r = Vornproj(args);
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        ASSERT_EQ(Lines(r.err).size(), 1u) << shown << "\n" << r.err;
        // rfind with position 0 can match only at the very start, so this is a test for the
        // prefix.
        EXPECT_EQ(r.err.rfind("vornproj: ", 0), 0u) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir.file("out.xml")));
}

// ---- check ---------------------------------------------------------------------------------------------

TEST_F(CliTest, CheckGivesTheOpenResultAsStatusWithOneLine) {
    // The files below each differ from an acceptable document in one point, so each reason the
    // check can give is produced by one cause: a mismatched tag, the other edition, no history, a
    // later version, a later CAD platform, a foreign root, no edition, and a default record
    // without its attributes.
    vorntest::WriteFile(dir.file("broken.xml"), "<工程数据 Version=\"12.9.0\"><工程设置></工程数据>");
    vorntest::WriteFile(dir.file("bill.xml"), Document("ProjType=\"清单版\" ProjName=\"乙\"", {}));
    vorntest::WriteFile(dir.file("nohistory.xml"), Document(kQuota, {}));
    vorntest::WriteFile(dir.file("later.xml"),
                        Document(kQuota, {Record("KA12.8.0", "CAD2002"), Record("KA13.0.0", "CAD2002")}));
    vorntest::WriteFile(dir.file("latercad.xml"),
                        Document(kQuota, {Record("KA12.8.0", "CAD2002"), Record("KA12.9.0", "CAD2006")}));
    vorntest::WriteFile(dir.file("noroot.xml"), "<其他/>");
    vorntest::WriteFile(dir.file("notype.xml"), Document("ProjName=\"丙\"", {}));
    vorntest::WriteFile(dir.file("badrecord.xml"),
                        "<工程数据 " + std::string(kQuota) + "><构件默认数据><柱><截面宽/></柱></构件默认数据></工程数据>");
    struct Case {
        std::string file;
        bool strict;
        int status;
        std::string says;
        std::string message;  // the library's message on standard error, if any
    };
    // A document that opens gives status 0; otherwise the status is 10 plus the library's open
    // result, so result 0 gives 10, result 2 gives 12 and result 3 gives 13. nohistory.xml is
    // listed twice because only --strict turns its absent history into a refusal.
    const std::vector<Case> cases = {
        {"office.xml", false, 0, "opened (1)", ""},
        {"office.xml", true, 0, "opened (1)", ""},
        {"missing.xml", false, 10, "not opened (0): the file does not exist", ""},
        {"broken.xml", false, 10, "not opened (0): the file is not a well-formed XML document", ""},
        {"noroot.xml", false, 10, "not opened (0): the document has no root element 工程数据", ""},
        {"bill.xml", false, 10, "not opened (0): the document belongs to the 清单版 edition", "定额版不能打开清单版工程!!!"},
        {"notype.xml", false, 10, "not opened (0): the document names no edition (ProjType)", "定额版不能打开工程!!!"},
        {"badrecord.xml", false, 10, "not opened (0): the document could not be read", "打开属性文件失败，请重新打开工程"},
        {"nohistory.xml", true, 10, "not opened (0): the document has no version history", "不能打开工程!(由不兼容版本创建)"},
        {"nohistory.xml", false, 0, "opened (1)", ""},
        {"later.xml", false, 12, "refused (2): last worked on by a later program version (last record KA13.0.0, this program KA12.9.0)",
         "不能打开高版本工程!"},
        {"latercad.xml", false, 13, "refused (3): last worked on under a later CAD platform (last record CAD2006, this program CAD2002)",
         "不能打开高版本CAD平台工程!"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"check", dir.file(c.file)};
        if (c.strict) args.push_back("--strict");
        RunResult r = RunIni(args);
        EXPECT_EQ(r.status, c.status) << c.file;
        ASSERT_EQ(Lines(r.out).size(), 1u) << r.out;
        // Only the beginning of the line is compared, so a reason may be followed by details such
        // as the place of an XML error.
        EXPECT_EQ(r.out.rfind(dir.file(c.file) + ": " + c.says, 0), 0u) << r.out;
        // The library's own message goes to standard error and keeps standard output at one line
        // per file. Cases with an empty message make no claim about that stream.
        if (!c.message.empty()) {
            EXPECT_TRUE(Contains(r.err, "vornproj: message: " + c.message)) << r.err;
        }
    }
}

// One process handles all the files in turn. The test covers two things: how the single statuses
// combine, and that nothing of one document is still visible when the next is shown.
TEST_F(CliTest, CheckAndInfoTakeSeveralFilesAndExitWithTheWorst) {
    vorntest::WriteFile(dir.file("later.xml"),
                        Document(kQuota, {Record("KA12.8.0", "CAD2002"), Record("KA13.0.0", "CAD2002")}));
    // No name and no ground levels: what the sample opened before must not show through.
    vorntest::WriteFile(dir.file("bare.xml"), "<工程数据 ProjType=\"定额版\" Version=\"12.9.0\"><版本记录>" +
                                                  Record("KA12.9.0", "CAD2002") + "</版本记录></工程数据>");

    // The four results are 0, 12, 10 and 0, and the highest becomes the exit status. The refused
    // and the missing file do not stop the run: the last file is still checked and reported in
    // order.
    RunResult check = RunIni({"check", Sample(), dir.file("later.xml"), dir.file("missing.xml"), dir.file("bare.xml")});
    EXPECT_EQ(check.status, 12);
    EXPECT_EQ(check.out, Sample() + ": opened (1)\n" + dir.file("later.xml") +
                             ": refused (2): last worked on by a later program version (last record KA13.0.0, this "
                             "program KA12.9.0)\n" +
                             dir.file("missing.xml") + ": not opened (0): the file does not exist\n" +
                             dir.file("bare.xml") + ": opened (1)\n");
    EXPECT_EQ(RunIni({"check", Sample(), dir.file("bare.xml")}).status, 0);
    // With the failure first and the good file last the status is still 10, so the last file does
    // not decide it.
    EXPECT_EQ(RunIni({"check", dir.file("missing.xml"), Sample()}).status, 10);

    RunResult info = RunIni({"info", Sample(), dir.file("bare.xml")});
    EXPECT_EQ(info.status, 0) << info.err;
    // Reports are separated by an empty line. second is the position of the newline ending the
    // first report: second + 1 characters make up that report, and the next begins at second + 2,
    // behind the empty line.
    const size_t second = info.out.find("\n\nProject document  " + dir.file("bare.xml") + "\n");
    ASSERT_NE(second, std::string::npos) << info.out;
    EXPECT_EQ(info.out.substr(0, second + 1), RunIni({"info", Sample()}).out);
    const std::string bare = info.out.substr(second + 2);
    // The second report must equal the one of a run of its own, byte for byte; a setting left over
    // from the sample would show up as a difference.
    EXPECT_EQ(bare, RunIni({"info", dir.file("bare.xml")}).out);
    // The sample's natural ground level is -750, a fresh start's -600.
    EXPECT_TRUE(std::regex_search(bare, std::regex("\n  Natural ground level +-600\n"))) << bare;
    // This text belongs to the sample's data, so finding it in the other report would mean that
    // the earlier project had not been cleared.
    EXPECT_FALSE(Contains(bare, "滨江路")) << bare;
    EXPECT_EQ(RunIni({"info", dir.file("bare.xml"), dir.file("later.xml")}).status, 12);
}

TEST_F(CliTest, ProgramVersionComesFromTheIniDirOptionOrTheEnvironment) {
    vorntest::WriteFile(dir.file("later.xml"),
                        Document(kQuota, {Record("KA12.8.0", "CAD2002"), Record("KA13.0.0", "CAD2002")}));
    // The program's own vorninfo.ini, beside it, holds the version the library writes.
    EXPECT_EQ(Vornproj({"check", dir.file("later.xml")}).status, 12);
    // A later one from --ini-dir, before the command or among its options, or from the environment.
    vorntest::WriteFile(Ini() + "/vorninfo.ini", "[plenkcal]\nUpVersion=KA13.1.0\n");
    // With the program at KA13.1.0 the last record, KA13.0.0, is no longer the later one, so the
    // document that was refused with 12 now opens.
    EXPECT_EQ(RunIni({"check", dir.file("later.xml")}).status, 0);
    std::string ini = Ini();
    // Here the folder comes from VORNPROJ_INI_DIR alone; Vornproj adds no option of its own,
    // unlike RunIni.
    EXPECT_EQ(Vornproj({"check", dir.file("later.xml")}, &ini).status, 0);
    EXPECT_EQ(Vornproj({"check", dir.file("later.xml"), "--ini-dir", Ini()}).status, 0);
}

// ---- info ----------------------------------------------------------------------------------------------

TEST_F(CliTest, InfoShowsTheSampleAsTheLibraryAnswers) {
    LibraryView lib = OpenInProcess(Sample());
    // Guards the table checks further down: with few or no floors they would pass while proving
    // little.
    ASSERT_GE(lib.floors.size(), 6u);

    RunResult r = RunIni({"info", Sample()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Contains(r.out, "Open result       1 opened\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Project name      " + lib.name + "\n"));
    EXPECT_TRUE(Contains(r.out, "Edition           定额版 (quota edition)\n"));
    EXPECT_TRUE(Contains(r.out, "Document version  12.9.0\n"));
    EXPECT_TRUE(Contains(r.out, "Program version   KA12.9.0 (vorninfo.ini in " + Ini() + ")\n"));
    for (const auto& record : StoredHistory(Sample())) EXPECT_TRUE(Contains(r.out, record.first));
    // Steps through the name and value pairs and looks for each value; the next loop steps through
    // triples and looks for each record's name.
    for (size_t k = 0; k < lib.settings.size(); k += 2) EXPECT_TRUE(Contains(r.out, lib.settings[k + 1]));
    for (size_t k = 0; k < lib.para.size(); k += 3) EXPECT_TRUE(Contains(r.out, lib.para[k + 1]));

    // The floor table: a header, a rule, one row per floor in the library's order, every column
    // starting at the same terminal column whatever the width of the characters before it.
    std::vector<std::string> lines = Lines(r.out);
    // The table is found by its header, so lines added above it do not disturb the test.
    size_t header = 0;
    while (header < lines.size() && lines[header].rfind("  ID  ", 0) != 0) ++header;
    ASSERT_LT(header + 2 + lib.floors.size(), lines.size() + 1);
    const std::string& head = lines[header];
    // Measured in terminal columns, not bytes: a Chinese character takes three bytes in UTF-8 but
    // two columns, so equal byte offsets would not mean that the rows line up.
    const int fileColumn = Columns(head.substr(0, head.find("Drawing file")));
    for (size_t k = 0; k < lib.floors.size(); ++k) {
        const std::string& row = lines[header + 2 + k];
        const std::string& file = lib.floors[k][8];
        size_t at = row.find(file);
        ASSERT_NE(at, std::string::npos) << row;
        EXPECT_EQ(Columns(row.substr(0, at)), fileColumn) << row;
        // The id starts behind an indent of two blanks, which are single bytes, so a byte offset
        // is enough here.
        EXPECT_EQ(row.substr(2, lib.floors[k][0].size()), lib.floors[k][0]) << row;
    }
}

// Documents that do not open give the same status here as with check. The difference lies in the
// output: what explains a refusal is shown, while project data that was never loaded must not
// appear.
TEST_F(CliTest, InfoAndExportOfAFailedOpenWriteNothingAndExitTenPlusResult) {
    vorntest::WriteFile(dir.file("later.xml"),
                        Document(kQuota, {Record("KA12.8.0", "CAD2002"), Record("KA13.0.0", "CAD2002")}));
    RunResult info = RunIni({"info", dir.file("later.xml")});
    EXPECT_EQ(info.status, 12);
    EXPECT_TRUE(Contains(info.out, "Open result       2 refused")) << info.out;
    EXPECT_TRUE(Contains(info.out, "KA13.0.0"));  // the history that explains the refusal
    EXPECT_FALSE(Contains(info.out, "Floors"));
    EXPECT_TRUE(Contains(info.err, "later program version")) << info.err;

    // A file that does not exist offers nothing to describe, so standard output stays empty and
    // the single line goes to standard error.
    RunResult missing = RunIni({"info", dir.file("missing.xml")});
    EXPECT_EQ(missing.status, 10);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(Lines(missing.err).size(), 1u);
    EXPECT_TRUE(Contains(missing.err, "does not exist"));

    // The output file must not even be created, so that a script cannot mistake an empty or
    // partial JSON file for a finished export.
    RunResult exported = RunIni({"export", dir.file("later.xml"), "--output", dir.file("later.json")});
    EXPECT_EQ(exported.status, 12);
    EXPECT_EQ(exported.out, "");
    EXPECT_FALSE(fs::exists(dir.file("later.json")));
}

// ---- export --------------------------------------------------------------------------------------------

TEST_F(CliTest, ExportIsJsonNamingEveryFloorSettingAndRecord) {
    LibraryView lib = OpenInProcess(Sample());
    // Run without --ini-dir, so the program takes the vorninfo.ini beside its own binary.
    RunResult r = Vornproj({"export", Sample()});
    ASSERT_EQ(r.status, 0) << r.err;
    Json j = ParseJson(r.out);
    // The keys are compared as a sequence, so a renamed, additional or moved key fails the test. A
    // later test also relies on versionHistory coming before groundLevels.
    EXPECT_EQ(j.Keys(), (std::vector<std::string>{"file", "openResult", "projectName", "document", "versionHistory",
                                                  "groundLevels", "floors", "projectSettings", "projectSettingData",
                                                  "componentDefaultData"}));
    EXPECT_EQ(j["projectName"].text, lib.name);
    EXPECT_EQ(j["document"]["projectType"].text, "定额版");
    // These calls answer for the sample because OpenInProcess opened it last in this process; the
    // program's own run cannot influence them.
    EXPECT_EQ(j["groundLevels"]["outdoorDesign"].number, CFVornFloorData::GetOutLevel());
    EXPECT_EQ(j["groundLevels"]["natural"].number, CFVornFloorData::GetNatualLevel());

    const Json& floors = j["floors"];
    ASSERT_EQ(floors.items.size(), lib.floors.size());
    // The JSON names of the eleven floor fields in the library's order, so that index f means the
    // same field in keys and in lib.floors.
    const char* keys[] = {"id", "name", "height", "kind", "count", "level", "concrete", "mortar", "drawingFile", "remark",
                          "changeMark"};
    for (size_t k = 0; k < lib.floors.size(); ++k) {
        for (size_t f = 0; f < 11; ++f) {
            const Json& v = floors.items[k][keys[f]];
            // Height, count, level and change mark are numbers and the other seven are strings.
            // Name is a string although it looks numeric, so it must appear in quotes.
            EXPECT_EQ(v.type, f == 2 || f == 4 || f == 5 || f == 10 ? Json::kNumber : Json::kString) << keys[f];
            // For a number, text is its spelling in the JSON. The comparison thus also proves that
            // the export writes numbers just as the library formats them.
            EXPECT_EQ(v.text, lib.floors[k][f]) << keys[f];
        }
    }

    const Json& settings = j["projectSettings"];
    ASSERT_EQ(settings.items.size() * 2, lib.settings.size());
    for (size_t k = 0; k < settings.items.size(); ++k) {
        EXPECT_EQ(settings.items[k]["name"].text, lib.settings[2 * k]);
        EXPECT_EQ(settings.items[k]["value"].text, lib.settings[2 * k + 1]);
    }
    const Json& named = j["projectSettingData"];
    ASSERT_EQ(named.items.size(), 10u);
    for (const Json& item : named.items) {
        // The expected value is asked for under the name the export gave, so a wrong name as well
        // as a wrong value makes the two differ.
        EXPECT_EQ(item["value"].text, U(CFVornEngData::GetProjData(G(item["name"].text))));
        EXPECT_NE(item["value"].text, "") << item["name"].text;  // the sample sets all ten
    }

    // The export nests records in groups while the library gives a flat list. Repeating the
    // group's name for each record rebuilds the triples, and one comparison then covers content
    // and order.
    std::vector<std::string> para;
    for (const Json& group : j["componentDefaultData"].items) {
        for (const Json& record : group["records"].items) {
            para.insert(para.end(), {group["group"].text, record["name"].text, record["value"].text});
        }
    }
    EXPECT_EQ(para, lib.para);
    EXPECT_GE(j["componentDefaultData"].items.size(), 3u);

    std::vector<std::pair<std::string, std::string>> history;
    for (const Json& record : j["versionHistory"].items) {
        history.emplace_back(record["version"].text, record["cadPlatform"].text);
    }
    EXPECT_EQ(history, StoredHistory(Sample()));
    EXPECT_GE(history.size(), 2u);

    // --output writes the same document to a file, nothing to standard output, and removes the
    // temporary an interrupted export to the same file left long ago (a name without a host tag is judged
    // by its lock and its age).
    // OUT naming FILE itself, also through a link, is refused and the document stays as it was.
    const std::string before = vorntest::ReadFile(Sample());
    // The link gets an absolute target, because a relative one would be resolved from the link's
    // folder and not from the working folder.
    fs::create_symlink(fs::absolute(Sample()), dir.file("link.xml"));
    for (const std::string& self : {Sample(), dir.file("link.xml")}) {
        RunResult same = Vornproj({"export", Sample(), "--output", self});
        EXPECT_NE(same.status, 0);
        EXPECT_TRUE(Contains(same.err, "OUT is FILE itself")) << same.err;
    }
    // Compared after both attempts, before the export to a different file begins; a truncated or
    // replaced document would show here.
    EXPECT_EQ(vorntest::ReadFile(Sample()), before);
    // Shaped like the temporary name of an export to office.json, with process numbers from a run
    // that is over. The name has to fit the target exactly for the next export to remove it.
    const std::string abandoned = dir.file(".office.json~vorn-vornproj-1-1-0.tmp");
    vorntest::WriteFile(abandoned, "left by a killed run");
    vorntest::Backdate(abandoned);  // past the sweep's grace period
    RunResult toFile = Vornproj({"export", Sample(), "--output", dir.file("office.json")});
    EXPECT_EQ(toFile.status, 0);
    EXPECT_EQ(toFile.out, "");
    // The file must hold the same bytes the first run printed, so both ways of output share one
    // form.
    EXPECT_EQ(vorntest::ReadFile(dir.file("office.json")), r.out);
    EXPECT_FALSE(fs::exists(abandoned));
}

// ---- set-floors ----------------------------------------------------------------------------------------

TEST_F(CliTest, SetFloorsSortsAsTheLibraryAndTheDocumentReopens) {
    // Given out of order on purpose. The expected order below puts 0 first, then the negative
    // floors upwards, then the positive ones by value; a comparison as text would place 10 before
    // 2.
    const std::vector<std::string> names = {"3", "0", "-1", "10", "2", "-2", "1"};
    // Starts with a UTF-8 byte order mark and ends its lines with CR LF, the form spreadsheet
    // programs write. Neither may end up in the first column name or the last field.
    std::string csv = "\xEF\xBB\xBFid,name,height,kind,count,level,concrete,mortar,file,remark,mark\r\n";
    // The level follows the position in the file, so it shows whether whole rows moved when
    // sorting: name 10 stands at k = 3 and must still have the level 9000 in the export.
    for (size_t k = 0; k < names.size(); ++k) {
        csv += "F" + std::to_string(k) + "," + names[k] + ",3000,标准层,1," + std::to_string(3000 * k) +
               ",C30,M7.5,楼_" + names[k] + ".dwg,\"备注, 含\"\"引号\"\"\",0\r\n";
    }
    vorntest::WriteFile(dir.file("floors.csv"), csv);

    RunResult set = RunIni({"set-floors", Sample(), dir.file("floors.csv")});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_TRUE(Contains(set.out, "replaced the floors with 7 floors")) << set.out;
    // A save keeps the former document as a backup beside it; its presence proves that the save
    // took the normal path.
    EXPECT_TRUE(fs::exists(dir.file("officeback1.xml")));

    RunResult info = RunIni({"info", Sample()});
    ASSERT_EQ(info.status, 0) << info.err;
    std::vector<std::string> order;
    // Picks the rows of the floor table by their ids F0 to F6 and collects the second column;
    // header, rule and other lines do not match.
    for (const std::string& line : Lines(info.out)) {
        std::smatch m;
        static const std::regex row("^  F[0-9] +(-?[0-9]+) ");
        if (std::regex_search(line, m, row)) order.push_back(m.str(1));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"0", "-2", "-1", "1", "2", "3", "10"}));

    EXPECT_EQ(RunIni({"check", Sample()}).status, 0);
    Json j = ParseJson(RunIni({"export", Sample()}).out);
    ASSERT_EQ(j["floors"].items.size(), 7u);
    // In the CSV the field was quoted, with its inner quotes doubled; here it has to come back
    // with single quotes and with its comma.
    EXPECT_EQ(j["floors"].items[0]["remark"].text, "备注, 含\"引号\"");
    EXPECT_EQ(j["floors"].items[6]["name"].text, "10");
    EXPECT_EQ(j["floors"].items[6]["level"].text, "9000");
}

// Every case is refused as a whole: even where a good row comes first, no part of the file reaches
// the document.
TEST_F(CliTest, SetFloorsRefusesAMalformedCsvWithItsLineAndSavesNothing) {
    const std::string header = "id,name,height,kind,count,level,concrete,mortar,file,remark,mark\n";
    const std::string good = "1,1,3000,标准层,1,0,C30,M7.5,a_1.dwg,,0\n";
    struct Case {
        std::string csv;
        std::string says;
    };
    const std::vector<Case> cases = {
        {header + good + "2,2,3000,标准层,1,3000,C30,M7.5,a_2.dwg,0\n", "floors.csv:3: 10 fields, a floor has 11"},
        {header + good + "\n2,2,3000,标准层,1,3000,C30,M7.5,\"a_2.dwg,,0\n", "floors.csv:4: a quoted field is not closed"},
        {header + "1,1,3米,标准层,1,0,C30,M7.5,a_1.dwg,,0\n", "floors.csv:2: column height needs a number"},
        {header + "1,1,3000,标准层,1.5,0,C30,M7.5,a_1.dwg,,0\n", "floors.csv:2: column count needs a whole number"},
        {header + "1,1,1e999,标准层,1,0,C30,M7.5,a_1.dwg,,0\n", "floors.csv:2: column height needs a number"},
        {header + "1,1,1e99999999999999999999,标准层,1,0,C30,M7.5,a_1.dwg,,0\n",
         "floors.csv:2: column height needs a number"},
        {header + good + "1,1,3000,标\"准,1,0,C30,M7.5,a_1.dwg,,0\n", "floors.csv:3: a quote inside an unquoted field"},
        {header + "1,1,3000,标准层,1,0,C30,M7.5,a_1.dwg,\xF0\x9F\x98\x80,0\n", "floors.csv:2: column remark holds a character"},
        // Neither UTF-8 nor GBK nor GB18030: 0xFF starts no sequence in any of them.
        {header + "1,1,3000,\xFF\xC0,1,0,C30,M7.5,a_1.dwg,,0\n", "floors.csv:2: the text is not UTF-8"},
        {"id,name,height\n" + good, "floors.csv:1: the header row has 3 columns"},
        {"", "floors.csv:1: the file is empty"},
        {[&] {
             // A lambda called on the spot builds 1001 rows, one more than the limit, so the
             // message belongs to the first count that is refused.
             std::string many = header;
             for (int k = 0; k < 1001; ++k) many += good;
             return many;
         }(),
         "floors.csv: 1001 floors; a project holds at most 1000"},
    };
    // Read once before all cases; since none may save, the comparison after the loop covers every
    // one of them.
    const std::string before = vorntest::ReadFile(Sample());
    for (const Case& c : cases) {
        vorntest::WriteFile(dir.file("floors.csv"), c.csv);
        RunResult r = RunIni({"set-floors", Sample(), dir.file("floors.csv")});
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
        EXPECT_TRUE(Contains(r.err, "nothing saved")) << r.err;
    }
    EXPECT_EQ(vorntest::ReadFile(Sample()), before);
    // A save would have made a backup, so its absence shows that no save was even begun.
    EXPECT_FALSE(fs::exists(dir.file("officeback1.xml")));

    // The status tells the two inputs apart: 1 for a CSV that cannot be read, 10 for a document
    // that does not open. The document that was missing must not be created by the attempt.
    RunResult noCsv = RunIni({"set-floors", Sample(), dir.file("absent.csv")});
    EXPECT_EQ(noCsv.status, 1);
    EXPECT_TRUE(Contains(noCsv.err, "absent.csv: cannot read")) << noCsv.err;
    vorntest::WriteFile(dir.file("floors.csv"), header + good);
    RunResult noDoc = RunIni({"set-floors", dir.file("absent.xml"), dir.file("floors.csv")});
    EXPECT_EQ(noDoc.status, 10);
    EXPECT_TRUE(Contains(noDoc.err, "does not exist")) << noDoc.err;
    EXPECT_FALSE(fs::exists(dir.file("absent.xml")));
}

// ---- floors both ways ----------------------------------------------------------------------------------

const char* const kFloorsHeader = "id,name,height,kind,count,level,concrete,mortar,file,remark,mark\n";

// The UTF-8 text as GB18030, through iconv as a converting tool would write it.
std::string ToGb18030(const std::string& utf8) {
    // The arguments of iconv_open are the target first and the source second.
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // No character of the result is longer than four bytes and each comes from at least one input
    // byte, so four times the size is always enough and iconv cannot stop for lack of room.
    std::string in = utf8, out(utf8.size() * 4 + 8, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    EXPECT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    // iconv lowers outLeft by what it wrote; cutting the string by the rest leaves exactly the
    // converted bytes.
    out.resize(out.size() - outLeft);
    return out;
}

// Proves the round trip: the CSV of a document, read back into it, gives the same CSV again. The
// first reading may normalise spellings; from then on nothing changes any more.
TEST_F(CliTest, FloorsWritesTheCsvThatSetFloorsReadsBackByteForByte) {
    RunResult sample = RunIni({"floors", Sample()});
    ASSERT_EQ(sample.status, 0) << sample.err;
    EXPECT_EQ(sample.out.rfind(kFloorsHeader, 0), 0u) << sample.out;
    EXPECT_TRUE(Contains(sample.out, "\n1009,5,3600,屋面层,1,16200,C30,M7.5,滨江路综合办公楼_5.dwg,\"电梯机房, 水箱间\",0\n"))
        << sample.out;

    // Fields that need quoting, blanks that must stay, numbers in the library's own spelling, CRLF input.
    const std::string awkward = std::string(kFloorsHeader) +
                                "A1,0,1200, 基础层 ,1,-9900,C35,M10,\"a,0.dwg\",\"多行\r\n备注 \"\"引号\"\"\",0\r\n"
                                "A2,1,2.5e6,首层,12,0.125,,,a_1.dwg,\"两\r\n行\",-3\r\n"
                                "A3,2,3000,\"\",1,1e-05,C30,M7.5,a_2.dwg,\" \",0\r\n";
    // The awkward rows first have to become the document's floors. The export taken right after
    // this save, not that of the sample, is the state the later comparison starts from.
    vorntest::WriteFile(dir.file("awkward.csv"), awkward);
    ASSERT_EQ(RunIni({"set-floors", Sample(), dir.file("awkward.csv")}).status, 0);
    const std::string exportBefore = RunIni({"export", Sample()}).out;

    RunResult first = RunIni({"floors", Sample(), "-o", dir.file("first.csv")});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "");
    const std::string csv = vorntest::ReadFile(dir.file("first.csv"));
    // The CR LF inside the quoted field has become a plain line feed, while the blanks around 基础层
    // are kept.
    EXPECT_TRUE(Contains(csv, "\nA1,0,1200, 基础层 ,1,-9900,C35,M10,\"a,0.dwg\",\"多行\n备注 \"\"引号\"\"\",0\n")) << csv;
    // The number 2.5e6 returns in the library's spelling, 2.5e+06. That is why the comparison byte
    // for byte starts from first.csv and not from the text written above.
    EXPECT_TRUE(Contains(csv, "\nA2,1,2.5e+06,首层,12,0.125,,,a_1.dwg,\"两\n行\",-3\n")) << csv;

    RunResult set = RunIni({"set-floors", Sample(), dir.file("first.csv")});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.err, "");  // UTF-8 is read without a note
    RunResult second = RunIni({"floors", Sample()});
    ASSERT_EQ(second.status, 0) << second.err;
    // first.csv was read into the document and listed again; equal bytes mean that reading and
    // writing are exact opposites for this text.
    EXPECT_EQ(second.out, csv);
    // The floors (and everything else the export shows but the history's time) are unchanged.
    const auto withoutHistory = [](const std::string& json) {
        // Drops everything before the ground levels, which includes the version history; the save
        // in between may change it. Ground levels, floors and all settings remain in the
        // comparison.
        return json.substr(json.find("\"groundLevels\""));
    };
    EXPECT_EQ(withoutHistory(RunIni({"export", Sample()}).out), withoutHistory(exportBefore));
}

// A remark that the CSV reader would refuse must not be written in the first place, or floors
// would produce a file that set-floors could not take back.
TEST_F(CliTest, FloorsRefusesWhatTheCsvCannotCarryAndWritesNothing) {
    // A complete floor with REMARK as a mark to be replaced; the other ten attributes are
    // ordinary, so only the remark can be the cause of a refusal.
    const std::string floor = "<楼层 楼层ID=\"1\" 楼层名称=\"1\" 层高=\"3000\" 楼层性质=\"首层\" 层数=\"1\" 标高=\"0\" "
                              "砼编号=\"C30\" 砂浆编号=\"M7.5\" 楼层文件名=\"a.dwg\" 备注=\"REMARK\" 整理标记=\"0\"/>";
    // Builds the document with its empty floor element and opens that element up: the closing "/>"
    // becomes ">", then come the floor and an end tag. replace returns the string itself, so the
    // result can be returned directly.
    const auto withRemark = [&](const std::string& remark) {
        std::string f = floor;
        f.replace(f.find("REMARK"), 6, remark);
        std::string doc = Document(kQuota, {Record("KA12.9.0", "CAD2002")});
        const std::string empty = "自然地坪标高=\"-600\"/>";
        return doc.replace(doc.find(empty), empty.size(), "自然地坪标高=\"-600\">" + f + "</工程楼层>");
    };
    // Written as character references because an XML parser turns a literal tab or line break in
    // an attribute into a blank; only a reference brings the character itself into the remark.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"&#9;", "floor 1: its remark holds a control character (U+0009)"},
        {"a&#13;b", "floor 1: its remark holds a control character (U+000D)"},
    };
    for (const auto& c : cases) {
        vorntest::WriteFile(dir.file("tab.xml"), withRemark(c.first));
        RunResult r = RunIni({"floors", dir.file("tab.xml"), "--output", dir.file("tab.csv")});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, c.second)) << r.err;
        EXPECT_TRUE(Contains(r.err, "nothing written")) << r.err;
        EXPECT_FALSE(fs::exists(dir.file("tab.csv")));
    }
    // A line feed is the exception among the control characters: a quoted CSV field can hold it,
    // so this document is written without complaint.
    vorntest::WriteFile(dir.file("lf.xml"), withRemark("two&#10;lines"));
    EXPECT_EQ(RunIni({"floors", dir.file("lf.xml")}).out, std::string(kFloorsHeader) +
                                                            "1,1,3000,首层,1,0,C30,M7.5,a.dwg,\"two\nlines\",0\n");

    RunOptions full;
    // Every write to this device fails with "No space left on device", which imitates a full disk
    // without filling one.
    full.stdoutPath = "/dev/full";
    RunResult noSpace = VornprojWith({"--ini-dir", Ini(), "floors", Sample()}, full);
    EXPECT_EQ(noSpace.status, 1);
    EXPECT_TRUE(Contains(noSpace.err, "cannot write the CSV to standard output")) << noSpace.err;

    RunResult missing = RunIni({"floors", dir.file("absent.xml")});
    EXPECT_EQ(missing.status, 10);
    EXPECT_EQ(missing.out, "");
    const std::string before = vorntest::ReadFile(Sample());
    RunResult onItself = RunIni({"floors", Sample(), "-o", Sample()});
    // Naming the document as its own output is a mistake in the command line and gives status 2,
    // unlike the status 1 of a failed write.
    EXPECT_EQ(onItself.status, 2);
    EXPECT_TRUE(Contains(onItself.err, "OUT is FILE itself")) << onItself.err;
    EXPECT_EQ(vorntest::ReadFile(Sample()), before);
}

// A CSV may come from tools that do not write UTF-8. The reader has to find the encoding or take
// the named one, and tell the user which it used whenever that was not plain UTF-8.
TEST_F(CliTest, SetFloorsReadsGbkAndGb18030AndSaysSo) {
    const std::string utf8 = std::string(kFloorsHeader) + "1001,0,1200,基础层,1,-9900,C35,M10,楼_0.dwg,\"筏板, 基础\",0\n" +
                             "1002,1,3600,€首层,1,0,C30,M7.5,楼_1.dwg,大堂,0\n";
    const std::string asGbk = static_cast<const char*>(G(utf8));
    const std::string asGb18030 = ToGb18030(utf8);
    // The whole table depends on the two forms being different bytes; without the euro sign they
    // would be identical and the automatic choice could not be tested.
    ASSERT_NE(asGbk, asGb18030);  // the euro sign: 0x80 in code page 936, A2 E3 in GB18030
    struct Case {
        std::string bytes;
        std::vector<std::string> options;
        int status;
        std::string says;  // on standard error
    };
    // Three rules show in the table: without an option the encoding is detected, a byte order mark
    // must agree with a named encoding, and a named encoding is never replaced by another that
    // would fit. An unknown name is a usage error with status 2.
    const std::vector<Case> cases = {
        {asGbk, {}, 0, "floors.csv: read as GBK (the text is not UTF-8)"},
        {asGbk, {"--encoding", "gbk"}, 0, "floors.csv: read as GBK\n"},
        {asGb18030, {}, 0, "floors.csv: read as GB18030 (the text is not UTF-8)"},
        {"\x84\x31\x95\x33" + asGb18030, {}, 0, "floors.csv: read as GB18030 (its byte order mark)"},
        {"\x84\x31\x95\x33" + asGb18030, {"--encoding=gb18030"}, 0, "floors.csv: read as GB18030 (its byte order mark)"},
        {"\xEF\xBB\xBF" + utf8, {}, 0, ""},
        {"\xEF\xBB\xBF" + utf8, {"--encoding", "gbk"}, 1, "floors.csv:1: the file starts with the byte order mark of UTF-8, not GBK text; nothing saved"},
        {utf8, {"--encoding", "gbk"}, 1, "floors.csv:2: the text is not GBK; nothing saved"},
        {asGbk, {"--encoding", "utf-8"}, 1, "floors.csv:2: the text is not UTF-8; nothing saved"},
        // Two bytes that are an overlong form in UTF-8 are a character in GBK: named UTF-8 refuses them.
        {std::string(kFloorsHeader) + "1,1,3000,\xC0\xAF,1,0,C30,M7.5,a_1.dwg,,0\n", {"--encoding", "UTF-8"}, 1,
         "floors.csv:2: the text is not UTF-8"},
        {asGbk, {"--encoding", "latin1"}, 2, "--encoding names utf-8, gbk or gb18030, not 'latin1'"},
    };
    const std::string before = vorntest::ReadFile(Sample());
    for (const Case& c : cases) {
        // Successful cases replace the sample's floors, so each case starts again from the
        // original document.
        vorntest::WriteFile(Sample(), before);
        vorntest::WriteFile(dir.file("floors.csv"), c.bytes);
        std::vector<std::string> args = {"set-floors", Sample(), dir.file("floors.csv")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = RunIni(args);
        EXPECT_EQ(r.status, c.status) << c.says << "\n" << r.err;
        if (c.says.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
        }
        // A refused file leaves the document byte for byte as it was. The comparison after this
        // block applies only to files that were read and saved.
        if (c.status != 0) {
            EXPECT_EQ(vorntest::ReadFile(Sample()), before) << c.says;
            continue;
        }
        // Read as written: the floors come back as the UTF-8 text.
        EXPECT_EQ(RunIni({"floors", Sample()}).out, utf8) << c.says;
    }
}

// Both commands overwrite the document they are given, so swapped names could destroy one. The
// program looks at the contents, says what each file is and offers the corrected command.
TEST_F(CliTest, SwappedArgumentsAreNamedAndNothingIsWritten) {
    vorntest::WriteFile(dir.file("floors.csv"), std::string(kFloorsHeader) + "1,1,3000,首层,1,0,C30,M7.5,a.dwg,,0\n");
    // Exported from the sample itself, so the file is a real project JSON and the order of the
    // arguments is the only mistake in the import case.
    vorntest::WriteFile(dir.file("p.json"), RunIni({"export", Sample()}).out);
    const std::string before = vorntest::ReadFile(Sample());
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"set-floors", dir.file("floors.csv"), Sample()},
         "the arguments look swapped: " + dir.file("floors.csv") + " holds CSV text, not a project document, and " +
             Sample() + " is an XML document; did you mean 'vornproj set-floors " + Sample() + " " +
             dir.file("floors.csv") + "'?"},
        {{"import", Sample(), dir.file("p.json")}, "did you mean 'vornproj import " + dir.file("p.json") + " " + Sample() + "'?"},
    };
    for (const auto& c : cases) {
        RunResult r = RunIni(c.first);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(Contains(r.err, c.second)) << r.err;
    }
    // Neither command may have touched the document or, by the next check, made a backup of it.
    EXPECT_EQ(vorntest::ReadFile(Sample()), before);
    EXPECT_FALSE(fs::exists(dir.file("officeback1.xml")));
}

// ---- convert and temp ----------------------------------------------------------------------------------

TEST_F(CliTest, ConvertWritesForTheTargetAndTheCheckJudgesItsSaveAsRecord) {
    struct Case {
        std::string edition;
        std::string cad;  // "" leaves --cad out
        int checkStatus;  // of the converted document under the sample's program version
        std::string says;
        std::string hint;  // what convert's note adds beyond the check's reason ("" none)
    };
    // Under KA12.9.0 with CAD2002, edition 1 belongs to the other edition (status 10), edition 0
    // without --cad gets the later platform CAD2006 (13), the same with CAD2002 opens (0), and
    // edition 2 writes a version starting with "New" that compares as later (12).
    const std::vector<Case> cases = {
        {"1", "", 10, "belongs to the 清单版 edition", ""},
        // the default platform is later
        {"0", "", 13, "later CAD platform (last record CAD2006", "without --cad the save-as record names CAD2006: give --cad CAD2002"},
        {"0", "CAD2002", 0, "opened (1)", ""},
        {"2", "CAD2002", 12, "later program version (last record New12.9.0", ""},  // "New" sorts after "KA"
    };
    const std::string before = vorntest::ReadFile(Sample());
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        // Every case has its own output name, so an earlier copy can neither be checked by mistake
        // nor end up in a backup.
        std::string out = dir.file("converted" + std::to_string(k) + ".xml");
        std::vector<std::string> args = {"convert", Sample(), out, "--edition", c.edition};
        if (!c.cad.empty()) args.insert(args.end(), {"--cad", c.cad});
        RunResult r = RunIni(args);
        // The conversion itself succeeds in all cases, also where this program will not open the
        // result; that is only worth a note.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, "wrote " + out)) << r.out;
        RunResult check = RunIni({"check", out});
        EXPECT_EQ(check.status, c.checkStatus) << check.out;
        EXPECT_TRUE(Contains(check.out, c.says)) << check.out;
        // A copy this program will not open is named as such, with the check's reason, and the library's
        // refusal message of that reopening is not shown.
        if (c.checkStatus == 0) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_TRUE(Contains(r.err, "note: " + out + " is a copy for another program; this program will not open it")) << r.err;
            EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
            EXPECT_TRUE(Contains(r.err, c.hint)) << r.err;
            EXPECT_FALSE(Contains(r.err, "message:")) << r.err;
        }
        auto history = StoredHistory(out);
        ASSERT_FALSE(history.empty());
        // The save-as record is the last one in the history, and its platform is the one given
        // with --cad or else CAD2006.
        EXPECT_EQ(history.back().second, c.cad.empty() ? "CAD2006" : c.cad);
    }
    EXPECT_EQ(vorntest::ReadFile(Sample()), before);
}

// The copy keeps the building data and leaves out what identifies the project. The original must
// keep its name and its history, which the second half of the export checks confirms.
TEST_F(CliTest, TempWritesACopyWithoutNameAndHistory) {
    const std::string out = dir.file("temp/copy.xml");
    fs::create_directory(dir.file("temp"));
    RunResult r = RunIni({"temp", Sample(), out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "wrote " + out)) << r.out;
    // The archive takes the base name of the copy, so the pair stays together under the new name.
    EXPECT_TRUE(fs::exists(dir.file("temp/copy.alqy")));

    Json copy = ParseJson(RunIni({"export", out}).out);
    EXPECT_EQ(copy["projectName"].text, "");
    EXPECT_TRUE(copy["versionHistory"].items.empty());
    Json own = ParseJson(RunIni({"export", Sample()}).out);
    EXPECT_NE(own["projectName"].text, "");
    EXPECT_EQ(copy["floors"].items.size(), own["floors"].items.size());
    EXPECT_FALSE(own["versionHistory"].items.empty());

    // The same under a temporary folder code page 936 cannot name ("tmp-ö"): the copy's archive is written,
    // nothing said, nothing left there.
    vorntest::ScratchTemp odd("tmp-\xC3\xB6");
    RunResult odder = RunIni({"temp", Sample(), dir.file("temp/odd.xml")});
    ASSERT_EQ(odder.status, 0) << odder.err;
    EXPECT_EQ(odder.err, "");
    EXPECT_TRUE(fs::exists(dir.file("temp/odd.alqy")));
    // The archive is built in the temporary folder first; an empty folder shows that the
    // intermediate files were removed again.
    EXPECT_TRUE(odd.Entries().empty());
}

// ---- hostile input and output --------------------------------------------------------------------------

namespace {

// Type and identity of what a path names, to prove that a run left it as it was.
std::string Identity(const std::string& path) {
    // lstat does not follow links, so a link is described as itself. The result joins mode, inode
    // and size: a file replaced by a new one changes its inode even when content and length are
    // equal.
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    return std::to_string(st.st_mode) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size);
}

// Every entry of a folder, for "nothing was written beside it".
std::vector<std::string> Entries(const std::string& folder) {
    // Unlike FolderFiles this lists only names, but of every kind, including folders, links and
    // pipes, and it does not go deeper. Sorting is needed because a folder is listed in no fixed
    // order.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A document that is a pipe, a device, a folder or not well-formed: every command that opens it fails
// at once with the reason (where it is in the text, for XML), writes nothing and leaves it as it was.
TEST_F(CliTest, HostileDocumentsFailAtOnceWithTheirReason) {
    // A pipe without a writer blocks whoever opens it for reading, so the program has to look at
    // the kind of file before opening it. Otherwise the run would end at the time limit, with
    // kTimedOut in place of 10.
    ASSERT_EQ(::mkfifo(dir.file("fifo.xml").c_str(), 0600), 0);
    fs::create_symlink(dir.file("fifo.xml"), dir.file("link.xml"));
    fs::create_directory(dir.file("folder.xml"));
    vorntest::WriteFile(dir.file("broken.xml"), "<工程数据 Version=\"12.9.0\">\n  <工程设置>\n</工程数据>");
    // The message gives column 25 for this file: the document type up to its bracket takes 13
    // characters and "<!ENTITY e " another 11, so the entity's value starts at the 25th.
    vorntest::WriteFile(dir.file("entity.xml"), "<!DOCTYPE r [<!ENTITY e \"x\">]>\n<工程数据/>");
    // 300 start tags of three characters each. The limit is 256 levels, so the 257th tag is the
    // first one too many, and it starts at column 256 * 3 + 1 = 769, the place named in the
    // message.
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<a>";
    vorntest::WriteFile(dir.file("deep.xml"), deep);
    vorntest::WriteFile(dir.file("floors.csv"), "id,name,height,kind,count,level,concrete,mortar,file,remark,mark\n");
    struct Case {
        std::string path;
        std::string says;
    };
    const std::vector<Case> cases = {
        {dir.file("fifo.xml"), "not opened (0): the path is a named pipe (FIFO), not a file"},
        {dir.file("link.xml"), "not opened (0): the path is a named pipe (FIFO), not a file"},
        {"/dev/zero", "not opened (0): the path is a character device, not a file"},
        {dir.file("folder.xml"), "not opened (0): the path is a folder, not a file"},
        {dir.file("broken.xml"), "not opened (0): the file is not a well-formed XML document: line 3, column 3: mismatched tag"},
        {dir.file("entity.xml"),
         "not opened (0): the file is not a well-formed XML document: line 1, column 25: the document declares an entity"},
        {dir.file("deep.xml"),
         "not opened (0): the file is not a well-formed XML document: line 1, column 769: elements are nested deeper than 256"},
    };
    // Taken after all inputs are made. Output files, backups and temporary files left by any of
    // the runs would make the final list differ.
    const std::vector<std::string> before = Entries(dir.path());
    for (const Case& c : cases) {
        const std::string identity = Identity(c.path);
        // The six commands that open a document, each with otherwise correct arguments, so the
        // document is the only possible cause of the failure.
        const std::vector<std::vector<std::string>> commands = {
            {"check", c.path},
            {"info", c.path},
            {"export", c.path, "--output", dir.file("out.json")},
            {"convert", c.path, dir.file("out.xml"), "--edition", "1"},
            {"temp", c.path, dir.file("out.xml")},
            {"set-floors", c.path, dir.file("floors.csv")},
        };
        for (const auto& args : commands) {
            RunResult r = RunIni(args);
            EXPECT_EQ(r.status, 10) << args[0] << " " << c.path << "\n" << r.err;
            // For check the verdict is its regular output and goes to standard output; for the
            // other commands the same reason is an error.
            const std::string& said = args[0] == "check" ? r.out : r.err;
            EXPECT_TRUE(Contains(said, c.path + ": " + c.says)) << args[0] << ": " << said;
            EXPECT_EQ(Identity(c.path), identity) << c.path;
        }
    }
    EXPECT_EQ(Entries(dir.path()), before);
}

// export --output: atomic replacement for regular files and new names only; "-", standard output's
// own file and existing pipes and devices are written in place; a folder or a dangling link is refused.
TEST_F(CliTest, ExportOutputsThatAreNotRegularFiles) {
    // The reference for everything below: whatever the target is, the bytes that arrive there have
    // to be these.
    const std::string json = Vornproj({"export", Sample()}).out;
    ASSERT_FALSE(json.empty());
    const std::string outDir = dir.file("o");
    fs::create_directory(outDir);

    // "-" and /dev/stdout: standard output, and /dev/stdout is still the system's link.
    for (const std::string target : {"-", "/dev/stdout"}) {
        // Replacing /dev/stdout by a regular file would damage the system for every later program,
        // so the identity of the link is compared before and after.
        const std::string link = Identity("/dev/stdout");
        RunResult r = Vornproj({"export", Sample(), "--output", target});
        EXPECT_EQ(r.status, 0) << target << ": " << r.err;
        EXPECT_EQ(r.out, json) << target;
        EXPECT_EQ(Identity("/dev/stdout"), link);
    }
    // The file standard output goes to, named directly: written through standard output, not replaced.
    RunOptions toFile;
    toFile.stdoutPath = dir.file("o/redirected.json");
    // The file has to exist before its identity is taken; the run then opens the same file as its
    // standard output.
    vorntest::WriteFile(toFile.stdoutPath, "");
    const std::string redirected = Identity(toFile.stdoutPath);
    EXPECT_EQ(VornprojWith({"export", Sample(), "--output", toFile.stdoutPath}, toFile).status, 0);
    EXPECT_EQ(vorntest::ReadFile(toFile.stdoutPath), json);
    // The part behind the last colon is the size, which is bound to change. Mode and inode before
    // it must be equal, which proves that the file was written in place and not exchanged.
    EXPECT_EQ(Identity(toFile.stdoutPath).substr(0, redirected.rfind(':')), redirected.substr(0, redirected.rfind(':')));

    // A named pipe is streamed to its reader and stays a pipe; nothing is left beside it.
    const std::string fifo = dir.file("o/pipe.json");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A second name of the pipe frees the reader should the run not write into it (or replace it).
    ASSERT_EQ(::link(fifo.c_str(), dir.file("pipe-again").c_str()), 0);
    std::string piped;
    // Opening a pipe blocks until the other side is opened too, so the reader has to wait in a
    // thread of its own while the program runs.
    std::thread reader([&] { piped = vorntest::ReadFile(fifo); });
    RunResult r = Vornproj({"export", Sample(), "--output", fifo});
    // O_NONBLOCK makes this open succeed only while a reader holds the pipe; closing it then gives
    // that reader the end of its input. When the reader is already done the open fails and there
    // is nothing to close.
    int release = ::open(dir.file("pipe-again").c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) ::close(release);
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    // Compared inside EXPECT_TRUE so that a failure reports the number of bytes and not two
    // complete exports.
    EXPECT_TRUE(piped == json) << piped.size() << " bytes through the pipe";
    EXPECT_TRUE(fs::is_fifo(fifo));

    // A character device is written in place.
    EXPECT_EQ(Vornproj({"export", Sample(), "--output", "/dev/null"}).status, 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    RunResult full = Vornproj({"export", Sample(), "--output", "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(Contains(full.err, "/dev/full: cannot write: No space left on device")) << full.err;

    // A link to a regular file stays a link; the file it names is replaced.
    vorntest::WriteFile(dir.file("o/real.json"), "old");
    fs::create_symlink(dir.file("o/real.json"), dir.file("o/link.json"));
    EXPECT_EQ(Vornproj({"export", Sample(), "--output", dir.file("o/link.json")}).status, 0);
    // Replacing by rename would hit the link if its name were used; the target has to be resolved
    // first, so the link survives and real.json gets the new text.
    EXPECT_TRUE(fs::is_symlink(dir.file("o/link.json")));
    EXPECT_EQ(vorntest::ReadFile(dir.file("o/real.json")), json);

    // Refused: a folder, a link that names nothing.
    fs::create_directory(dir.file("o/folder"));
    fs::create_symlink(dir.file("o/nothing"), dir.file("o/dangling.json"));
    const std::vector<std::pair<std::string, std::string>> refused = {
        {dir.file("o/folder"), "cannot write: it is a folder"},
        {dir.file("o/dangling.json"), "cannot write: it is a link that names nothing"},
    };
    for (const auto& c : refused) {
        RunResult bad = Vornproj({"export", Sample(), "--output", c.first});
        EXPECT_EQ(bad.status, 1) << c.first;
        EXPECT_TRUE(Contains(bad.err, c.first + ": " + c.second)) << bad.err;
    }
    EXPECT_TRUE(fs::is_empty(dir.file("o/folder")));
    // The complete list of names: besides the files made by the test nothing may remain, in
    // particular no temporary file of a refused or streamed export.
    EXPECT_EQ(Entries(outDir), (std::vector<std::string>{"dangling.json", "folder", "link.json", "pipe.json", "real.json",
                                                        "redirected.json"}));
}

// OUT as a link another user planted in root's folder (root gives it away with lchown): never written
// through, whether it leads to a file that would be replaced, a device that would be streamed into, or
// (convert) the document the library saves. The run fails with access denied; what the link names and
// the link itself stay.
TEST_F(CliTest, OutputsThroughAnotherUsersLinkAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "planting another user's link needs the right to change its owner (lchown), which CI has";
    vorntest::WriteFile(dir.file("victim.json"), "victim");
    vorntest::WriteFile(dir.file("victim.xml"), "victim");
    // args stops where OUT belongs, since the link's path is only put together in the loop.
    const struct {
        const char* link;
        std::string to;
        std::vector<std::string> args;
    } cases[] = {
        {"file.json", dir.file("victim.json"), {"export", Sample(), "--output"}},
        {"device.json", "/dev/null", {"export", Sample(), "--output"}},
        {"doc.xml", dir.file("victim.xml"), {"convert", Sample()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string link = dir.file(c.link);
        fs::create_symlink(c.to, link);
        // lchown changes the owner of the link and not of the file behind it, so the link looks as
        // if another user had made it.
        ASSERT_EQ(0, ::lchown(link.c_str(), vorntest::kUnprivilegedId, vorntest::kUnprivilegedId));
        std::vector<std::string> args = c.args;
        args.push_back(link);
        // The option follows OUT because convert takes both files first in this table; without an
        // edition it would fail as a usage error before reaching the link.
        if (args[0] == "convert") args.insert(args.end(), {"--edition", "1"});
        RunResult r = RunIni(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, link + ": ")) << r.err;
        EXPECT_TRUE(Contains(r.err, "Permission denied")) << r.err;
        EXPECT_TRUE(fs::is_symlink(link));
    }
    EXPECT_EQ(vorntest::ReadFile(dir.file("victim.json")), "victim");
    EXPECT_EQ(vorntest::ReadFile(dir.file("victim.xml")), "victim");
    // A refused output must not leave a half-written temporary beside the link either.
    for (const std::string& name : Entries(dir.path())) EXPECT_FALSE(vornplatform::IsVornTempName(name)) << name;
}

// The floors CSV: a pipe, a device, a folder or an oversized file is refused without being read whole;
// UTF-16 is named as such; a control character is refused at its line.
// The floors CSV: a device, a folder or an oversized file is refused without being read whole; UTF-16
// is named as such; a control character is refused at its line. (Pipes are read: see
// SetFloorsReadsTheCsvFromAPipe.)
TEST_F(CliTest, SetFloorsRefusesHostileCsvFiles) {
    const std::string header = "id,name,height,kind,count,level,concrete,mortar,file,remark,mark\n";
    fs::create_directory(dir.file("folder.csv"));
    {
        // Sparse: larger than the bound, without taking the space.
        int fd = ::open(dir.file("huge.csv").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // 9 MiB, above the bound of 8 MiB named in the expected message; ftruncate sets the length
        // without writing data.
        ASSERT_EQ(::ftruncate(fd, 9 * 1024 * 1024), 0);
        ::close(fd);
    }
    // Widens each ASCII character to two bytes by adding a zero byte before or after it.
    // std::string{...} is used with a list because a literal would end at the zero.
    auto utf16 = [](const std::string& ascii, bool bigEndian, bool bom) {
        std::string out = bom ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
        for (char c : ascii) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    const std::string row = "1,1,3000,标准层,1,0,C30,M7.5,a_1.dwg,,0\n";
    // One file has a byte order mark and the other has none, so the second must be recognised by
    // the position of its zero bytes.
    vorntest::WriteFile(dir.file("utf16le.csv"), utf16(header, false, true));
    vorntest::WriteFile(dir.file("utf16be.csv"), utf16(header, true, false));
    vorntest::WriteFile(dir.file("tab.csv"), header + row + "2,2,3000,标准\t层,1,0,C30,M7.5,a_2.dwg,,0\n");
    vorntest::WriteFile(dir.file("escape.csv"), header + row + row + "3,3,3000,x,1,0,C30,M7.5,\"a\n\x1b[2J\",,0\n");
    // The zero byte is added as a string of length 1; written inside the literal it would end the
    // text there.
    vorntest::WriteFile(dir.file("nul.csv"), header + "1,1,3000,x" + std::string(1, '\0') + "y,1,0,C30,M7.5,a.dwg,,0\n");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"folder.csv", "folder.csv: cannot read: it is a folder, not a regular file"},
        {"/dev/zero", "/dev/zero: cannot read: it is a character device, not a regular file"},
        {"huge.csv", "huge.csv: cannot read: larger than 8 MiB; not read"},
        {"utf16le.csv", "utf16le.csv:1: the file is UTF-16 (little-endian), not UTF-8"},
        {"utf16be.csv", "utf16be.csv:1: the file is UTF-16 (big-endian), not UTF-8"},
        {"tab.csv", "tab.csv:3: a control character (U+0009) in a field"},
        {"escape.csv", "escape.csv:5: a control character (U+001B) in a field"},
        {"nul.csv", "nul.csv:2: a NUL byte in a field"},
    };
    const std::string before = vorntest::ReadFile(Sample());
    for (const auto& c : cases) {
        // Names starting with a slash are devices of the system and are used as they are; the
        // others lie in the test's folder.
        const std::string path = c.first[0] == '/' ? c.first : dir.file(c.first);
        RunResult r = RunIni({"set-floors", Sample(), path});
        EXPECT_EQ(r.status, 1) << c.first << "\n" << r.err;
        ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(Contains(r.err, c.second)) << r.err;
    }
    EXPECT_EQ(vorntest::ReadFile(Sample()), before);
    EXPECT_FALSE(fs::exists(dir.file("officeback1.xml")));
}

// Without a program version (no vorninfo.ini beside the program nor in the configuration folder, or one
// without UpVersion) a save
// would write "error" into the history: the saving commands refuse, info and check say so plainly.
TEST_F(CliTest, UnknownProgramVersionRefusesSavesAndIsShown) {
    // A copy of the program in a folder of its own has no vorninfo.ini beside it.
    RunOptions bare;
    bare.program = dir.file("bin/vornproj");
    fs::create_directory(dir.file("bin"));
    fs::copy_file(kProgram, bare.program);
    fs::create_directory(dir.file("noversion"));
    // The file has an UpVersion, but under another section, so the lookup must respect the section
    // and not just find the key.
    vorntest::WriteFile(dir.file("noversion/vorninfo.ini"), "[other]\nUpVersion=KA12.9.0\n");
    vorntest::WriteFile(dir.file("floors.csv"), "id,name,height,kind,count,level,concrete,mortar,file,remark,mark\n");
    const std::string before = vorntest::ReadFile(Sample());

    // Without one beside the program, the shared-data library names the installation's configuration
    // folder (as the program shows a folder: relative when beneath the working folder).
    fs::path config = fs::path(VORN_TEST_CONFIG_FOLDER).lexically_relative(fs::current_path());
    // lexically_relative gives an empty path or one starting with ".." when the configuration
    // folder is not below the working folder; the program then shows it in full, and so must the
    // expected text.
    if (config.empty() || *config.begin() == "..") config = VORN_TEST_CONFIG_FOLDER;
    // Two rounds with different causes: no version file at all, and one given by --ini-dir that
    // lacks the entry. The expected messages differ only in that cause.
    for (const std::vector<std::string>& where : {std::vector<std::string>{}, {"--ini-dir", dir.file("noversion")}}) {
        const std::string cause = where.empty() ? "no vorninfo.ini in " + config.string()
                                                : "the vorninfo.ini in " + dir.file("noversion") + " has no UpVersion in [plenkcal]";
        const std::vector<std::vector<std::string>> saves = {
            {"convert", Sample(), dir.file("out.xml"), "--edition", "1"},
            {"temp", Sample(), dir.file("out.xml")},
            {"set-floors", Sample(), dir.file("floors.csv")},
        };
        // Taken by value because the options of this round are put in front; args[where.size()] is
        // then the command's name in both rounds.
        for (std::vector<std::string> args : saves) {
            args.insert(args.begin(), where.begin(), where.end());
            RunResult r = VornprojWith(args, bare);
            EXPECT_EQ(r.status, 2) << args[where.size()];
            EXPECT_EQ(r.err, "vornproj: the program version is unknown (" + cause +
                                 "); a save would record it as \"error\"; give the folder of a vorninfo.ini with "
                                 "--ini-dir DIR\n");
        }
        std::vector<std::string> info = where, check = where;
        info.insert(info.end(), {"info", Sample()});
        check.insert(check.end(), {"check", Sample()});
        RunResult shown = VornprojWith(info, bare);
        // Reading does not depend on a known version, so info and check still succeed; they only
        // say that it is unknown, info in its report and check in a note on standard error.
        EXPECT_EQ(shown.status, 0);
        EXPECT_TRUE(Contains(shown.out, "Program version   unknown: " + cause)) << shown.out;
        RunResult checked = VornprojWith(check, bare);
        EXPECT_EQ(checked.status, 0);
        EXPECT_EQ(Lines(checked.out).size(), 1u);
        EXPECT_TRUE(Contains(checked.err, "vornproj: note: the program version is unknown (" + cause)) << checked.err;
    }
    // Checked after both rounds: none of the six refused saves may have changed the document or
    // created the output.
    EXPECT_EQ(vorntest::ReadFile(Sample()), before);
    EXPECT_FALSE(fs::exists(dir.file("out.xml")));

    // The build's vorninfo.ini: a save with it records the version the library writes into documents.
    RunResult saved = Vornproj({"set-floors", Sample(), dir.file("floors.csv")});
    ASSERT_EQ(saved.status, 0) << saved.err;
    IXMLDOMDocumentPtr doc;
    ASSERT_TRUE(SUCCEEDED(doc.CreateInstance(CLSID_DOMDocument40)));
    doc->load(_variant_t(static_cast<const char*>(G(Sample()))));
    const std::string written = U(static_cast<const char*>(_bstr_t(doc->GetdocumentElement()->getAttribute("Version"))));
    // The record's version is "KA" followed by the document's own version attribute. The next line
    // holds the version file to the same number, so all three places have to be changed together.
    EXPECT_EQ(StoredHistory(Sample()).back().first, "KA" + written);
    EXPECT_TRUE(Contains(vorntest::ReadFile(fs::path(kProgram).parent_path() / "vorninfo.ini"), "UpVersion=KA" + written));
}

// A vorninfo.ini that is there but may not be read is no missing one: the saving commands stop with
// the system's reason (never "has no UpVersion", never a record "error"), info and check say so, and the
// library refuses the open. The program's folder is chosen for it because the file lies there. Run
// unprivileged, so that the permission holds also when the tests run as root.
TEST_F(CliTest, UnreadableProgramVersionIsAFailureNotAnUnknownVersion) {
    const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
    // The run takes place as another user, who must be able to enter the folder and create files
    // there. Only then does a failure come from the version file and not from the folder.
    fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
    fs::create_directory(dir.file("bin"));
    fs::permissions(dir.file("bin"), fs::perms::all, fs::perm_options::add);
    RunOptions nobody;
    nobody.asNobody = true;
    nobody.program = dir.file("bin/vornproj");
    fs::copy_file(kProgram, nobody.program);
    fs::permissions(nobody.program, fs::perms::all, fs::perm_options::add);
    vorntest::WriteFile(dir.file("bin/vorninfo.ini"), "[plenkcal]\nUpVersion=KA12.9.0\n");
    // With no permission at all the file can still be seen in its folder but not opened, which is
    // the state that must not be confused with a missing file.
    fs::permissions(dir.file("bin/vorninfo.ini"), fs::perms::none);
    vorntest::WriteFile(dir.file("floors.csv"), "id,name,height,kind,count,level,concrete,mortar,file,remark,mark\n");
    // The JSON for the import case is made beforehand with a readable version from --ini-dir,
    // because the restricted program could not open the document itself.
    RunResult exported = RunIni({"export", Sample(), "--output", dir.file("in.json")});
    ASSERT_EQ(exported.status, 0) << exported.err;
    for (const char* name : {"office.xml", "office.alqy", "floors.csv", "in.json"}) {
        // Everything the commands read or replace is made writable for all, so the unreadable
        // version file remains the only obstacle.
        fs::permissions(dir.file(name), rw, fs::perm_options::add);
    }
    const std::map<std::string, std::string> before = FolderFiles(dir.path());

    // strerror gives the system's wording for the expected text, so the test does not depend on
    // how the C library phrases the error.
    const std::string cause = "the vorninfo.ini in " + dir.file("bin") + " cannot be read: " + std::strerror(EACCES);
    const std::vector<std::vector<std::string>> saves = {
        {"convert", Sample(), dir.file("out.xml"), "--edition", "1"},
        {"temp", Sample(), dir.file("out.xml")},
        {"set-floors", Sample(), dir.file("floors.csv")},
        {"import", dir.file("in.json"), dir.file("out.xml")},
    };
    for (const std::vector<std::string>& args : saves) {
        RunResult r = VornprojWith(args, nobody);
        // Status 1 for a failure of the system, in contrast to the status 2 that the previous test
        // expects when the version is merely not given.
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "vornproj: the program version is unknown (" + cause + "); nothing saved\n") << args[0];
    }
    RunResult shown = VornprojWith({"info", Sample()}, nobody);
    EXPECT_TRUE(Contains(shown.out, "Program version   unknown: " + cause + "; documents cannot be opened\n")) << shown.out;
    RunResult checked = VornprojWith({"check", Sample()}, nobody);
    // Without the version the document cannot be judged, so check reports it as not opened, 10
    // plus 0, and does not let it pass.
    EXPECT_EQ(checked.status, 10);
    EXPECT_TRUE(Contains(checked.err, "vornproj: message: 无法读取程序版本文件 " + dir.file("bin") + "\\vorninfo.ini（" +
                                          std::strerror(EACCES) + "），不能打开或保存工程\n")) << checked.err;
    EXPECT_TRUE(Contains(checked.err, "vornproj: note: the program version is unknown (" + cause +
                                          "); the document could not be judged\n")) << checked.err;
    EXPECT_EQ(FolderFiles(dir.path()), before);
}

// Save failures give the system's reason and the step that failed; run unprivileged, so that a
// read-only folder holds also when the tests run as root.
TEST_F(CliTest, SaveFailuresSayWhatFailed) {
    // The run changes to another user, who needs access to the test folder and to the version
    // file; the read-only folder is then the only thing that stops it.
    fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(Ini(), fs::perms::all, fs::perm_options::add);
    fs::create_directory(dir.file("ro"));
    fs::create_directory(dir.file("rw"));
    fs::copy_file(Sample(), dir.file("ro/office.xml"));
    // Read-only: a writable file in the read-only folder would be saved in place.
    fs::permissions(dir.file("ro/office.xml"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir.file("ro"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir.file("rw"), fs::perms::all);
    // An OUT that is a folder is refused before anything is written.
    for (const std::string command : {"convert", "temp"}) {
        // Both commands take the same arguments apart from the edition, which only convert
        // requires.
        std::vector<std::string> args = {command, Sample(), dir.file("rw")};
        if (args[0] == "convert") args.insert(args.end(), {"--edition", "1"});
        RunResult r = RunIni(args);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, "vornproj: " + dir.file("rw") + ": OUT is a folder; name the document to write\n");
    }
    EXPECT_TRUE(fs::is_empty(dir.file("rw")));

    RunOptions nobody;
    nobody.asNobody = true;
    const std::string own = dir.file("ro/office.xml");
    // Read before the runs; the failed save back must leave exactly these bytes.
    const std::string before = vorntest::ReadFile(own);

    // convert into the read-only folder: the system's text, no COM code.
    RunResult convert = VornprojWith({"--ini-dir", Ini(), "convert", Sample(), dir.file("ro/out.xml"), "--edition", "1"}, nobody);
    EXPECT_EQ(convert.status, 1);
    EXPECT_TRUE(Contains(convert.err, "ro/out.xml: not written: ")) << convert.err;
    EXPECT_TRUE(Contains(convert.err, "Permission denied")) << convert.err;
    // "0x8" is how a failing HRESULT begins when printed in hexadecimal; a user should get the
    // system's words and not a COM number.
    EXPECT_FALSE(Contains(convert.err, "0x8")) << convert.err;

    // temp: the copy is written, the save back to FILE fails; the message says which step.
    RunResult temp = VornprojWith({"--ini-dir", Ini(), "temp", own, dir.file("rw/copy.xml")}, nobody);
    EXPECT_EQ(temp.status, 1);
    // temp writes the copy first and then saves the document itself. The message has to make clear
    // that the copy exists although the command failed, since the status alone does not tell.
    EXPECT_TRUE(Contains(temp.err, own + ": the temporary copy " + dir.file("rw/copy.xml") +
                                       " was written, but saving FILE back failed: "))
        << temp.err;
    EXPECT_TRUE(Contains(temp.err, "Permission denied")) << temp.err;
    EXPECT_TRUE(fs::exists(dir.file("rw/copy.xml")));
    EXPECT_EQ(vorntest::ReadFile(own), before);
    // The folder still holds just the document, so no temporary file or backup was left by the
    // failed save.
    EXPECT_EQ(Entries(dir.file("ro")), (std::vector<std::string>{"office.xml"}));
    // Gives the owner the right to write again, without which the folder's content could not be
    // removed after the test.
    fs::permissions(dir.file("ro"), fs::perms::owner_all, fs::perm_options::add);
}

// Under a file-size limit the new file would pass (as "ulimit -f 2" gives), a save or an export fails
// with a message and an exit status, never a SIGXFSZ; the document is as it was and nothing is left.
TEST_F(CliTest, AFileSizeLimitFailsTheSaveWithAMessage) {
    std::string csv = "id,name,height,kind,count,level,concrete,mortar,file,remark,mark\n";
    // Forty floors make the new document clearly larger than the limit of 2048 bytes, so the save
    // has to fail while writing and not by chance pass.
    for (int k = 0; k < 40; ++k) {
        csv += "F" + std::to_string(k) + "," + std::to_string(k + 1) + ",3000,标准层,1," + std::to_string(3000 * k) +
               ",C30,M7.5,f.dwg,,0\n";
    }
    vorntest::WriteFile(dir.file("floors.csv"), csv);
    const std::string before = vorntest::ReadFile(Sample());
    const std::vector<std::string> entries = Entries(dir.path());
    RunOptions limited;
    // 2048 bytes are the two blocks of 1024 in "ulimit -f 2". The captured messages fall under the
    // same limit but are far shorter.
    limited.fileSizeLimit = 2048;
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"set-floors", Sample(), dir.file("floors.csv")},
         "vornproj: " + Sample() + ": not saved: File too large: " + Sample() + "\n"},
        {{"temp", Sample(), dir.file("copy.xml")},
         "vornproj: " + dir.file("copy.xml") + ": the temporary copy was not written: File too large: " +
             dir.file("copy.xml") + "\n"},
        {{"export", Sample(), "--output", dir.file("p.json")},
         "vornproj: " + dir.file("p.json") + ": cannot write: File too large\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = {"--ini-dir", Ini()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = VornprojWith(args, limited);
        // A run ended by the signal would give a status above 128, so the 1 shows that the program
        // handled the failed write itself.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.says);
        EXPECT_EQ(vorntest::ReadFile(Sample()), before);
        // The same names as before: a partial output, a temporary file or a backup would lengthen
        // the list.
        EXPECT_EQ(Entries(dir.path()), entries);
    }
}

// What a command prints and cannot write (a full disk: /dev/full) fails it with the system's reason,
// as coreutils' commands fail; diff's trouble is status 2, and a refusal keeps its own status.
TEST_F(CliTest, StandardOutputErrorsFailEveryCommandThatPrints) {
    vorntest::WriteFile(dir.file("floors.csv"),
                        "id,name,height,kind,count,level,concrete,mortar,file,remark,mark\n1,1,3000,标准层,1,0,C30,M7.5,a.dwg,,0\n");
    vorntest::WriteFile(dir.file("p.json"), Vornproj({"export", Sample()}).out);
    RunOptions full;
    full.stdoutPath = "/dev/full";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string written;  // a file the command still writes, or ""
    };
    // The status depends on what else happened: a check that already failed with 10 keeps that,
    // diff uses 2 for trouble, and everything else gives 1. The last four have finished their file
    // before they print, so that file is there although the command fails.
    const std::vector<Case> cases = {
        {{"info", Sample()}, 1, ""},
        {{"export", Sample()}, 1, ""},
        {{"check", Sample()}, 1, ""},
        {{"check", dir.file("missing.xml")}, 10, ""},
        {{"diff", Sample(), Sample(), "--json"}, 2, ""},
        {{"--help"}, 1, ""},
        {{"draw", "--help"}, 1, ""},
        {{"--version"}, 1, ""},
        {{"convert", Sample(), dir.file("c.xml"), "--edition", "1"}, 1, "c.xml"},
        {{"temp", Sample(), dir.file("t.xml")}, 1, "t.xml"},
        {{"import", dir.file("p.json"), dir.file("i.xml")}, 1, "i.xml"},
        {{"set-floors", Sample(), dir.file("floors.csv")}, 1, "officeback1.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = {"--ini-dir", Ini()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = VornprojWith(args, full);
        EXPECT_EQ(r.status, c.status) << r.err;
        // The message names the stream and not a file, since the output was redirected by the
        // caller and the program does not know to where.
        EXPECT_TRUE(Contains(r.err, "vornproj: standard output: No space left on device\n")) << r.err;
        if (!c.written.empty()) {
            EXPECT_TRUE(fs::exists(dir.file(c.written)));
        }
    }
    // "-" is written at once and says so itself.
    const RunResult dash = VornprojWith({"export", Sample(), "--output", "-"}, full);
    EXPECT_EQ(dash.status, 1);
    EXPECT_EQ(dash.err, "vornproj: -: cannot write: No space left on device\n");
}

// No output lands on the project's own files — the document, its companion archive, the backups of
// either — named directly, through a symbolic or a hard link, or through a link to FILE; draw writes
// only names ending in ".svg". Each is refused before anything is opened, with status 2.
TEST_F(CliTest, OutputsNeverReplaceTheProjectsOwnFiles) {
    vorntest::WriteFile(dir.file("floors.csv"),
                        "id,name,height,kind,count,level,concrete,mortar,file,remark,mark\n1,1,3000,标准层,1,0,C30,M7.5,a.dwg,,0\n");
    // The first save turns the former document and archive into backups, so all four of the
    // project's files exist for the cases below.
    ASSERT_EQ(RunIni({"set-floors", Sample(), dir.file("floors.csv")}).status, 0);  // makes the backups
    const std::vector<std::string> own = {"office.xml", "office.alqy", "officeback1.xml", "officeback1.alqy"};
    // The contents of the four files; every case is compared with them, so the case that damages
    // one can be named.
    std::map<std::string, std::string> before;
    for (const std::string& f : own) before[f] = vorntest::ReadFile(dir.file(f));
    // Links under harmless names that lead to the project's files. A comparison of names would let
    // them through, so the program has to compare what the paths really refer to.
    fs::create_symlink(dir.file("office.alqy"), dir.file("archive-link.json"));
    fs::create_hard_link(dir.file("officeback1.xml"), dir.file("hard.json"));
    fs::create_symlink(Sample(), dir.file("doc-link.xml"));
    fs::create_symlink(dir.file("office.alqy"), dir.file("picture.svg"));
    fs::create_symlink(dir.file("office.alqy"), dir.file("other.alqy"));  // the archive convert writes for other.xml
    const std::string archive = " (" + dir.file("office.alqy") + ")";
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // The same four files are reached by name, by symbolic link, by hard link and, for
    // doc-link.xml, from a document that is itself a link. The case with other.xml is special: OUT
    // is new, but the archive written beside it would hit the project's archive.
    const std::vector<Case> cases = {
        {{"export", Sample(), "--output", dir.file("office.alqy")}, "OUT is FILE's companion archive" + archive},
        {{"export", Sample(), "--output", dir.file("officeback1.xml")}, "OUT is FILE's backup"},
        {{"export", Sample(), "--output", dir.file("officeback1.alqy")}, "OUT is the backup of FILE's archive"},
        {{"export", Sample(), "--output", dir.file("archive-link.json")}, "OUT is FILE's companion archive"},
        {{"export", Sample(), "--output", dir.file("hard.json")}, "OUT is FILE's backup"},
        {{"export", dir.file("doc-link.xml"), "--output", dir.file("office.alqy")}, "OUT is FILE's companion archive" + archive},
        {{"draw", Sample(), dir.file("office.alqy")}, "OUT is FILE's companion archive"},
        {{"draw", Sample(), dir.file("picture.svg")}, "OUT is FILE's companion archive"},
        {{"draw", Sample(), dir.file("out.png")}, "draw writes SVG; name OUT with \".svg\" at its end, or \"-\""},
        {{"convert", Sample(), dir.file("officeback1.xml"), "--edition", "1"}, "OUT is FILE's backup"},
        {{"convert", Sample(), dir.file("other.xml"), "--edition", "1"},
         "OUT's archive " + dir.file("other.alqy") + " is FILE's companion archive"},
        {{"temp", Sample(), dir.file("office.alqy")}, "OUT is FILE's companion archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        const RunResult r = RunIni(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
        // Compared after each run and not only at the end, with the file's name in the message.
        for (const std::string& f : own) EXPECT_EQ(vorntest::ReadFile(dir.file(f)), before[f]) << f;
    }
    EXPECT_FALSE(fs::exists(dir.file("out.png")));
    EXPECT_FALSE(fs::exists(dir.file("other.xml")));
    EXPECT_TRUE(fs::is_symlink(dir.file("picture.svg")));
}

// The floors CSV comes also through a pipe: "-" (standard input), /dev/stdin, a named pipe with its
// writer; a pipe that brings more than the bound is refused and nothing is saved.
TEST_F(CliTest, SetFloorsReadsTheCsvFromAPipe) {
    // Contains a remark in Chinese, so the test also shows that the encoding is recognised when
    // the input cannot be read a second time.
    const std::string csv = "id,name,height,kind,count,level,concrete,mortar,file,remark,mark\n"
                            "P1,1,3000,标准层,1,0,C30,M7.5,a_1.dwg,管道,0\nP2,2,3300,标准层,1,3000,C30,M7.5,a_2.dwg,,0\n";
    ASSERT_EQ(::mkfifo(dir.file("fifo.csv").c_str(), 0600), 0);
    for (const std::string& source : {std::string("-"), std::string("/dev/stdin"), dir.file("fifo.csv")}) {
        SCOPED_TRACE(source);
        // Every source starts from the untouched sample; otherwise the floors saved in the round
        // before would hide a run that changed nothing.
        fs::copy_file(SamplePath("office-building.xml"), Sample(), fs::copy_options::overwrite_existing);
        RunOptions piped;
        const bool named = source == dir.file("fifo.csv");
        // For the first two sources VornprojWith feeds the pipe as standard input. The named pipe
        // needs a writer of its own, started before the run because its open waits for a reader.
        if (!named) piped.stdinPipe = &csv;
        std::thread writer;
        if (named) writer = std::thread([&] { vorntest::WriteFile(source, csv); });
        const RunResult r = VornprojWith({"--ini-dir", Ini(), "set-floors", Sample(), source}, piped);
        if (writer.joinable()) {
            // Frees the writer should the run not have opened the pipe.
            const int release = ::open(source.c_str(), O_RDONLY | O_NONBLOCK);
            // The reading end opened above stays open until the writer is done; closed earlier, it
            // could leave the writer without a reader in the middle of its text.
            writer.join();
            if (release >= 0) ::close(release);
        }
        EXPECT_EQ(r.status, 0) << r.err;
        // The report says "standard input" for "-" but repeats /dev/stdin and the pipe's path as
        // they were given.
        EXPECT_TRUE(Contains(r.out, "replaced the floors with 2 floors from " + (source == "-" ? "standard input" : source)))
            << r.out;
        const LibraryView lib = OpenInProcess(Sample());
        ASSERT_EQ(lib.floors.size(), 2u);
        // The remark is checked through the library in this process, so both the transfer through
        // the pipe and the save are covered.
        EXPECT_EQ(lib.floors[0][9], "管道");
    }
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo.csv")));

    const std::string before = vorntest::ReadFile(Sample());
    // One byte over the bound, 8388609 in all: the smallest input that has to be refused. A pipe
    // has no size to ask for, so the program can find this out only while reading.
    const std::string huge(8 * 1024 * 1024 + 1, 'x');
    RunOptions flood;
    flood.stdinPipe = &huge;
    const RunResult r = VornprojWith({"--ini-dir", Ini(), "set-floors", Sample(), "-"}, flood);
    EXPECT_EQ(r.status, 1);
    // The program stops reading at the bound; the writer thread then gets an error for the rest of
    // its text and ends, so the run returns without waiting for it.
    EXPECT_EQ(r.err, "vornproj: standard input: cannot read: larger than 8 MiB; not read\n");
    EXPECT_EQ(vorntest::ReadFile(Sample()), before);
}
