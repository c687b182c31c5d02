// Helpers shared by the test suites: text conversion at the test's edge (UTF-8 in the source, code page
// 936 at the API), temporary folders, file access, capture of message boxes.
#pragma once

#include <afx.h>
#include <platform_test.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vorntest {

// CoInitialize calls the suites' main makes on its thread before any test (support/TestMain.cpp).
constexpr int kMainComDepth = 1;

// UTF-8 text of the test source as the code page 936 CString the library takes.
CString G(const char* utf8);
inline CString G(const std::string& utf8) { return G(utf8.c_str()); }
// A code page 936 string as UTF-8, for assertions and messages.
std::string U(const char* gbk);
inline std::string U(const CString& gbk) { return U(static_cast<const char*>(gbk)); }

std::vector<std::string> ToVector(const CStringArray& a);  // each entry as UTF-8
CStringArray* NewArray(const std::vector<std::string>& utf8);  // caller deletes
void Fill(CStringArray& a, const std::vector<std::string>& utf8);

// A fresh folder under the system's temporary folder, removed with its content on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }           // UTF-8, "/" separators
    std::string file(const std::string& name) const;             // UTF-8 path of name inside
    CString gbk(const std::string& name) const;                  // the same as a code page 936 CString

private:
    std::string m_path;
};

// A UTF-8 path for std::filesystem (which reads a narrow string in the ANSI code page on Windows).
inline std::filesystem::path Path(const std::string& utf8) { return std::filesystem::u8path(utf8); }

// Points the system's temporary folder ($TMPDIR) at a fresh folder while it lives, so a test sees every
// scratch folder the code under test makes there.
class ScratchTemp {
public:
    // leaf (UTF-8), when given, is a folder made in a new temporary folder, and the system's temporary
    // folder is that one (root() holds it).
    explicit ScratchTemp(const std::string& leaf = std::string());
    ~ScratchTemp();
    ScratchTemp(const ScratchTemp&) = delete;
    ScratchTemp& operator=(const ScratchTemp&) = delete;
    const std::string& path() const { return m_path; }
    const std::string& root() const { return m_dir.path(); }
    // The names of what is in it now, sorted.
    std::vector<std::string> Entries() const;

private:
    TempDir m_dir;
    std::string m_path;
#ifdef _WIN32
    std::wstring m_previous;
#else
    std::string m_previous;
#endif
    bool m_hadPrevious;
};

bool FileExists(const std::string& utf8Path);
std::string ReadFile(const std::string& utf8Path);  // "" when missing
void WriteFile(const std::string& utf8Path, const std::string& bytes);
// Sets the last-write time of a file or folder an hour back: past the grace period after which the sweep
// may take an abandoned temporary.
void Backdate(const std::string& utf8Path);
// Backdate for every temporary and scratch folder of our naming directly in folder.
void BackdateTemporaries(const std::string& utf8Folder);

// True when the suites run under Wine: its MSXML differs from the original platform's in a few known ways,
// and the cases that meet them are skipped there (with the reason).
bool UnderWine();

// The shared reference data folder, or "" when it is absent (tests then skip).
std::string ReferenceDir();
// tests/fixtures/<name>.
std::string FixturePath(const std::string& name);

// Runs body in a forked child without privileges and returns its exit status (body's result), -1 when
// the child could not run, or kCannotDropPrivileges (the only case a permission test may skip). As root
// the child first drops to the unprivileged uid and gid 65534 (with no supplementary groups), so a
// permission test means the same under root as under a user; the folders it touches must be reachable
// by that user (see OpenForOthers). Calls in body must not throw.
int RunUnprivileged(const std::function<int()>& body);
// Makes path (a test's temporary folder) reachable and writable by every user.
void OpenForOthers(const std::string& path);
#ifndef _WIN32
// A copy of a program of the build that the unprivileged user can run wherever the checkout lies (a
// clone in a 0700 folder): the program, its vorninfo.ini and the build's shared libraries it loads, in
// a folder every user may read, made once per process. Run it with LD_LIBRARY_PATH set to its folder.
std::string ProgramReachableByOthers(const std::string& program);
#endif
constexpr unsigned kUnprivilegedId = 65534;
constexpr int kCannotDropPrivileges = 126;

struct Message {
    std::string text;     // UTF-8
    std::string caption;  // UTF-8
    UINT type;
    MessageKind kind;
};

// Captures every message box while it lives (and answers IDOK).
class MessageLog {
public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;
    const std::vector<Message>& messages() const { return m_messages; }
    std::vector<std::string> texts() const;
    void clear() { m_messages.clear(); }

private:
    std::vector<Message> m_messages;
    MessageHandler m_previous;
};

}  // namespace vorntest
