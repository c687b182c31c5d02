/*
 * Converts text between UTF-8 and code page 936, makes and removes temporary folders, reads,
 * writes and ages files, runs code in a child process and records message boxes. In the code
 * shared by both platforms, paths are UTF-8 strings that become an fs::path through u8path.
 * ScratchTemp and MessageLog each replace a setting that outlives them, the temporary folder
 * variable and the message handler, and put the earlier one back on destruction, so nested ones
 * must end in reverse order of creation. A setup step that fails tends to throw
 * std::runtime_error, which stops a test before it checks a state that was not reached.
 */
#include "TestSupport.h"

#include <vorntemp.h>
#include <winapi.h>

#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vorntest {

CString G(const char* utf8) { return CString(Utf8ToCp936(utf8).c_str()); }

// A null pointer counts as empty text, so MessageLog can pass on text and caption unchecked.
std::string U(const char* gbk) { return Cp936ToUtf8(gbk ? gbk : ""); }

std::vector<std::string> ToVector(const CStringArray& a) {
    std::vector<std::string> v;
    for (int i = 0; i < a.GetSize(); ++i) v.push_back(U(a[i]));
    return v;
}

// Appends; entries already in the array stay in front.
void Fill(CStringArray& a, const std::vector<std::string>& utf8) {
    for (const std::string& s : utf8) a.Add(G(s));
}

CStringArray* NewArray(const std::vector<std::string>& utf8) {
    auto* a = new CStringArray;
    Fill(*a, utf8);
    return a;
}

TempDir::TempDir() {
#ifdef _WIN32
    // No mkdtemp: a name of the process and a counter, which create_directory refuses when taken.
    static int counter = 0;
    // The process id keeps test programs running at once apart, the counter the folders of one
    // process.
    const std::string stem = "vornproj-test-" + std::to_string(GetCurrentProcessId()) + "-";
    for (int attempt = 0; attempt < 1000 && m_path.empty(); ++attempt) {
        const fs::path p = fs::temp_directory_path() / (stem + std::to_string(counter++));
        if (fs::create_directory(p)) m_path = p.generic_u8string();
    }
    if (m_path.empty()) throw std::runtime_error("no temporary folder");
#else
    std::string tmpl = (fs::temp_directory_path() / "vornproj-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer. The folder gets
    // mode 0700, which is why other users need OpenForOthers.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
#endif
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken the owner's rights from the folder, and without them its entries could
    // not be removed. Both calls report through ec because a destructor must not throw.
    fs::permissions(fs::u8path(m_path), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(fs::u8path(m_path), ec);
}

namespace {
#ifdef _WIN32
// GetTempPath reads TMP first; the value may be any path, so it is set wide.
constexpr const wchar_t* kTempVariable = L"TMP";
#else
constexpr const char* kTempVariable = "TMPDIR";
#endif
}  // namespace

// m_dir is declared before m_path, so its folder exists when the path is read; it is also
// destroyed after the destructor body has restored the variable.
ScratchTemp::ScratchTemp(const std::string& leaf) : m_path(leaf.empty() ? m_dir.path() : m_dir.file(leaf)) {
    if (!leaf.empty()) fs::create_directory(fs::u8path(m_path));
#ifdef _WIN32
    const wchar_t* previous = _wgetenv(kTempVariable);
    m_hadPrevious = previous != nullptr;
    if (m_hadPrevious) m_previous = previous;
    _wputenv_s(kTempVariable, fs::u8path(m_path).wstring().c_str());
#else
    // The value is copied before setenv, which may invalidate the pointer getenv returned.
    const char* previous = std::getenv(kTempVariable);
    m_hadPrevious = previous != nullptr;
    if (m_hadPrevious) m_previous = previous;
    ::setenv(kTempVariable, m_path.c_str(), 1);
#endif
}

ScratchTemp::~ScratchTemp() {
#ifdef _WIN32
    _wputenv_s(kTempVariable, m_hadPrevious ? m_previous.c_str() : L"");
#else
    // A variable that was not set is removed again, which differs from leaving it set but empty.
    if (m_hadPrevious) {
        ::setenv(kTempVariable, m_previous.c_str(), 1);
    } else {
        ::unsetenv(kTempVariable);
    }
#endif
}

std::vector<std::string> ScratchTemp::Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::u8path(m_path))) names.push_back(e.path().filename().u8string());
    // directory_iterator gives no fixed order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string TempDir::file(const std::string& name) const { return m_path + "/" + name; }

CString TempDir::gbk(const std::string& name) const { return G(file(name)); }

bool FileExists(const std::string& utf8Path) { return fs::exists(fs::u8path(utf8Path)); }

std::string ReadFile(const std::string& utf8Path) {
    std::ifstream in(fs::u8path(utf8Path), std::ios::binary);
    // A missing file and an empty one give the same result; FileExists tells them apart.
    if (!in) return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Backdate(const std::string& utf8Path) {
#ifdef _WIN32
    // A folder opens only with backup semantics.
    const HANDLE h = CreateFileW(fs::u8path(utf8Path).wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + utf8Path);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    // FILETIME counts 100 ns steps, so an hour is 3600 * 10,000,000 = 36,000,000,000. That exceeds
    // 32 bits, hence the subtraction on the joined 64-bit value.
    t.QuadPart -= 3600ull * 10000000ull;
    FILETIME then{t.LowPart, t.HighPart};
    const BOOL ok = SetFileTime(h, nullptr, nullptr, &then);
    // The handle is closed before the result is checked, so the throw does not leak it.
    CloseHandle(h);
    if (!ok) throw std::runtime_error("cannot backdate " + utf8Path);
#else
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - 3600;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // For a symbolic link, the link's own times change, not its target's.
    if (::utimensat(AT_FDCWD, utf8Path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("cannot backdate " + utf8Path);
    }
#endif
}

void BackdateTemporaries(const std::string& utf8Folder) {
    for (const auto& e : fs::directory_iterator(fs::u8path(utf8Folder))) {
        if (vornplatform::IsVornTempName(e.path().filename().u8string())) Backdate(e.path().u8string());
    }
}

void WriteFile(const std::string& utf8Path, const std::string& bytes) {
    std::ofstream out(fs::u8path(utf8Path), std::ios::binary | std::ios::trunc);
    out << bytes;
    // Catches a failed open too, since writing to an unopened stream leaves it in a failed state.
    if (!out) throw std::runtime_error("cannot write " + utf8Path);
}

bool UnderWine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    // Wine's ntdll exports this function; Windows' own does not.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

std::string ReferenceDir() {
    std::string dir = VORN_REFERENCE_DIR;
    return fs::is_directory(fs::u8path(dir)) ? dir : std::string();
}

std::string FixturePath(const std::string& name) { return std::string(VORN_FIXTURE_DIR) + "/" + name; }

#ifdef _WIN32
// Windows has no user above the read-only attribute: the body runs in this process, as this user.
int RunUnprivileged(const std::function<int()>& body) { return body(); }

void OpenForOthers(const std::string&) {}
#else
int RunUnprivileged(const std::function<int()>& body) {
    // Output still buffered at the fork would otherwise be printed by both processes.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The order matters: once setuid has given up root, the groups can no longer be changed.
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0)) {
            _exit(kCannotDropPrivileges);
        }
        // An exit status keeps only 8 bits, so body should return 0 to 255: 256 would arrive as 0.
        // 126 is taken by kCannotDropPrivileges.
        const int code = body();
        std::fflush(nullptr);
        // _exit skips the destructors of static objects, so the child does not remove a folder the
        // parent still uses, such as the one in ProgramReachableByOthers. It also skips the stdio
        // flush, hence the call before it.
        _exit(code);
    }
    int status = 0;
    // A child ended by a signal has no exit status and counts as -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void OpenForOthers(const std::string& path) {
    if (chmod(path.c_str(), 0777) != 0) throw std::runtime_error("cannot open " + path + " for others");
}

std::string ProgramReachableByOthers(const std::string& program) {
    static TempDir folder;  // removed when the process ends
    static std::map<std::string, std::string> copies;
    auto found = copies.find(program);
    if (found != copies.end()) return found->second;
    // One numbered folder per program, "0" for the first and "1" for the second, so equal file
    // names do not collide.
    const fs::path dir = fs::path(folder.path()) / std::to_string(copies.size());
    fs::create_directories(dir);
    const fs::path source(program);
    const fs::path copy = dir / source.filename();
    fs::copy_file(source, copy);
    if (fs::exists(source.parent_path() / "vorninfo.ini")) fs::copy_file(source.parent_path() / "vorninfo.ini", dir / "vorninfo.ini");
    // The libraries of the build it loads (the product, the platform layer, the sibling stand-ins), as
    // ldd resolves them: "libX.so.1 => /build/path/libX.so.1 (0x...)".
    const std::string build = VORN_BINARY_DIR;
    FILE* ldd = popen(("ldd '" + program + "' 2>/dev/null").c_str(), "r");
    if (ldd == nullptr) throw std::runtime_error("cannot run ldd on " + program);
    char line[4096];
    while (fgets(line, sizeof line, ldd) != nullptr) {
        std::istringstream words(line);
        std::string name, arrow, path;
        // Skips lines without a path, such as "linux-vdso.so.1 (0x...)", and libraries outside the
        // build folder, such as the system's libc.
        if (!(words >> name >> arrow >> path) || arrow != "=>" || path.compare(0, build.size(), build) != 0) continue;
        // Stored under the name the program asks for, which the loader looks up in
        // LD_LIBRARY_PATH, even if the resolved path ends differently.
        fs::copy_file(path, dir / name, fs::copy_options::overwrite_existing);
    }
    pclose(ldd);
    // Climbs from the copy's folder up to and including the temporary folder: another user needs
    // the execute bit on every folder along the way, and mkdtemp gave the top one to its owner
    // alone.
    for (fs::path p = dir; p != fs::path(folder.path()).parent_path(); p = p.parent_path()) {
        fs::permissions(p, fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read |
                               fs::perms::group_exec, fs::perm_options::add);
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        fs::permissions(entry.path(), fs::perms::others_read | fs::perms::group_read, fs::perm_options::add);
    }
    return copies[program] = copy.string();
}
#endif

MessageLog::MessageLog() {
    // The handler holds this object's address, so the log must stay in place while installed.
    // Texts are converted at once into strings the log owns.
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
