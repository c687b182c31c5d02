#include "TestSupport.h"

#include <winapi.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vorntest {

CString G(const char* utf8) { return CString(Utf8ToCp936(utf8).c_str()); }

std::string U(const char* gbk) { return Cp936ToUtf8(gbk ? gbk : ""); }

std::vector<std::string> ToVector(const CStringArray& a) {
    std::vector<std::string> v;
    for (int i = 0; i < a.GetSize(); ++i) v.push_back(U(a[i]));
    return v;
}

void Fill(CStringArray& a, const std::vector<std::string>& utf8) {
    for (const std::string& s : utf8) a.Add(G(s));
}

CStringArray* NewArray(const std::vector<std::string>& utf8) {
    auto* a = new CStringArray;
    Fill(*a, utf8);
    return a;
}

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vornproj-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

ScratchTemp::ScratchTemp() {
    const char* previous = std::getenv("TMPDIR");
    m_hadPrevious = previous != nullptr;
    if (m_hadPrevious) m_previous = previous;
    ::setenv("TMPDIR", m_dir.path().c_str(), 1);
}

ScratchTemp::~ScratchTemp() {
    if (m_hadPrevious) {
        ::setenv("TMPDIR", m_previous.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

std::vector<std::string> ScratchTemp::Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string TempDir::file(const std::string& name) const { return m_path + "/" + name; }

CString TempDir::gbk(const std::string& name) const { return G(file(name)); }

bool FileExists(const std::string& utf8Path) { return fs::exists(utf8Path); }

std::string ReadFile(const std::string& utf8Path) {
    std::ifstream in(utf8Path, std::ios::binary);
    if (!in) return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& utf8Path, const std::string& bytes) {
    std::ofstream out(utf8Path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + utf8Path);
}

std::string ReferenceDir() {
    std::string dir = VORN_REFERENCE_DIR;
    return fs::is_directory(dir) ? dir : std::string();
}

std::string FixturePath(const std::string& name) { return std::string(VORN_FIXTURE_DIR) + "/" + name; }

int RunUnprivileged(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0)) {
            _exit(kCannotDropPrivileges);
        }
        const int code = body();
        std::fflush(nullptr);
        _exit(code);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void OpenForOthers(const std::string& path) {
    if (chmod(path.c_str(), 0777) != 0) throw std::runtime_error("cannot open " + path + " for others");
}

MessageLog::MessageLog() {
    m_previous = SetMessageHandler([this](const char* text, const char* caption, UINT type, MessageKind kind) {
        m_messages.push_back(Message{U(text), U(caption), type, kind});
        return IDOK;
    });
}

MessageLog::~MessageLog() { SetMessageHandler(m_previous); }

std::vector<std::string> MessageLog::texts() const {
    std::vector<std::string> t;
    for (const Message& m : m_messages) t.push_back(m.text);
    return t;
}

}  // namespace vorntest
