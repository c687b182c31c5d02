// The fault seam, its test controls, the naming of temporaries and WriteAll: the same on both platform
// variants.
#include "FileSeam.h"

#include <platform_test.h>
#include <vorntemp.h>
#include <winapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vornplatform {

// ---- The fault seam ----

namespace {

// The gate for the other fault variables. ArmFileFault stores it last with release order and
// Injected loads it with acquire order, so a thread that sees true also sees the settings stored
// before it.
std::atomic<bool> g_armed{false};
// Counted from 1. With 0 and no sticky flag nothing fails and calls are only counted; with 0 and
// sticky every counted call fails.
std::atomic<unsigned> g_nth{0};
std::atomic<unsigned> g_count{0};
std::atomic<unsigned> g_injected{0};
std::atomic<int> g_error{0};
std::atomic<bool> g_sticky{false};

// The log of the counted calls, and the files of the descriptors opened while armed.
std::mutex g_logMutex;
// The caller holds g_logMutex while using the returned reference; the same goes for FdPaths.
std::vector<std::string>& CallLog() {
    static std::vector<std::string> log;
    return log;
}
std::vector<std::string>& FdPaths() {
    static std::vector<std::string> paths;
    return paths;
}

// Needs g_logMutex held. A descriptor without a recorded path, such as one opened before arming,
// comes out as "fd 7".
std::string PathOfFd(int fd) {
    const std::vector<std::string>& paths = FdPaths();
    if (fd >= 0 && static_cast<size_t>(fd) < paths.size() && !paths[static_cast<size_t>(fd)].empty()) {
        return paths[static_cast<size_t>(fd)];
    }
    return "fd " + std::to_string(fd);
}

}  // namespace

namespace seam {

// Logs and counts the call, then decides whether it fails. With nth = 3 calls 1 and 2 pass and
// call 3 fails; sticky makes 4 and later fail too. On true, errno is already set, so the caller
// can return as if the system call had failed.
bool Injected(const char* call, const std::string& what) {
    if (!g_armed.load(std::memory_order_acquire)) return false;
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        CallLog().push_back(std::string(call) + " " + what);
    }
    const unsigned n = g_count.fetch_add(1) + 1;
    const unsigned nth = g_nth.load();
    if (n == nth || (g_sticky.load() && n > nth)) {
        g_injected.fetch_add(1);
        errno = g_error.load();
        return true;
    }
    return false;
}

bool Injected(const char* call, int fd) {
    if (!g_armed.load(std::memory_order_acquire)) return false;
    std::string path;
    {
        // The lock ends with this block because the overload called below takes the same mutex,
        // which is not recursive.
        std::lock_guard<std::mutex> lock(g_logMutex);
        path = PathOfFd(fd);
    }
    return Injected(call, path);
}

// Passes the descriptor through unchanged, so it can wrap the result of an open. A reused
// descriptor number gets its new path while armed.
int Opened(int fd, const std::string& path) {
    if (fd >= 0 && g_armed.load()) {
        std::lock_guard<std::mutex> lock(g_logMutex);
        std::vector<std::string>& paths = FdPaths();
        if (static_cast<size_t>(fd) >= paths.size()) paths.resize(static_cast<size_t>(fd) + 1);
        paths[static_cast<size_t>(fd)] = path;
    }
    return fd;
}

}  // namespace seam

// Returns 0 or the error number, not -1. A write may take fewer bytes than asked: of 10 it may
// take 4, and the loop goes on with the other 6. After an error, part of the data may already be
// in the file.
int WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = sys::Write(fd, p, size);
        if (n < 0) {
            // Interrupted before any byte was taken, so the same range is tried again.
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// ---- Names ----

namespace names {

namespace {

// In bytes, not characters. It leaves room for the purpose, the numbers and the host tag within
// the 255 bytes common file systems allow a name.
constexpr size_t kMaxTargetInName = 120;

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

std::mutex g_liveMutex;
std::set<std::string>& LiveNames() {
    static std::set<std::string> names;
    return names;
}

}  // namespace

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Target "a.xml" with purpose "save" gives ".a.xml~vorn-save-"; no target gives "vorn-save-". The
// sweeps search by this same prefix. The purpose must be lower-case letters only, or
// IsVornTempName will not recognise the name.
std::string Prefix(const std::string& targetName, const char* purpose) {
    if (targetName.empty()) return std::string("vorn-") + purpose + "-";
    // Cut on a character boundary: the name must stay valid UTF-8 for the file system.
    size_t cut = std::min(targetName.size(), kMaxTargetInName);
    while (cut > 0 && cut < targetName.size() && (static_cast<unsigned char>(targetName[cut]) & 0xC0) == 0x80) --cut;
    return "." + targetName.substr(0, cut) + "~vorn-" + purpose + "-";
}

// The tail is process, start time, sequence number and host tag. The sequence separates names
// within one process, the start time tells a reused process number apart. ParseTail reads this
// layout, so the two must change together.
std::string NewName(const std::string& targetName, const char* purpose) {
    static std::atomic<unsigned> seq{0};
    return Prefix(targetName, purpose) + std::to_string(CurrentProcess()) + "-" + std::to_string(OwnStartTime()) +
           "-" + std::to_string(seq.fetch_add(1)) + "-" + HostTag() + ".tmp";
}

// Reads "12-345-0-0a1b2c3d.tmp" as process 12, start 345 and host "0a1b2c3d". The sequence number
// is checked but not handed out. On failure pid and start stay untouched, while host may have
// changed.
bool ParseTail(const char* p, long& pid, unsigned long long& start, std::string& host) {
    auto number = [&p](unsigned long long& v) {
        // strtoull would accept leading spaces and a sign, so the first character must be a digit.
        if (*p < '0' || *p > '9') return false;
        char* end = nullptr;
        v = std::strtoull(p, &end, 10);
        p = end;
        return true;
    };
    unsigned long long a = 0, b = 0, c = 0;
    if (!number(a) || *p++ != '-' || !number(b) || *p++ != '-' || !number(c)) return false;
    host.clear();
    // The host part is optional; "12-345-0.tmp" leaves host empty, which SameHost never matches.
    // The terminating zero fails the digit test, so a short tag ends the scan.
    if (*p == '-') {
        ++p;
        for (int i = 0; i < 8; ++i, ++p) {
            if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
            host += *p;
        }
    }
    if (std::strcmp(p, ".tmp") != 0) return false;
    pid = static_cast<long>(a);
    start = b;
    return true;
}

bool SameHost(const std::string& host) { return !host.empty() && host == HostTag(); }

bool NameableInCodePage(const std::string& path) {
    // A character the code page lacks does not survive the round trip, so the result differs from
    // the path.
    return Cp936ToUtf8(Utf8ToCp936(path)) == path;
}

std::string ScratchParent() {
    const std::string folder = SystemTempFolder();
    return NameableInCodePage(folder) ? folder : FallbackTempFolder();
}

void SetLive(const std::string& path, bool live) {
    // Keyed by the name without its folder, which is also what IsLive expects.
    const std::string name = BaseName(path);
    std::lock_guard<std::mutex> lock(g_liveMutex);
    if (live) {
        LiveNames().insert(name);
    } else {
        LiveNames().erase(name);
    }
}

bool IsLive(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    return LiveNames().count(name) != 0;
}

}  // namespace names

std::string TempNameFor(const std::string& target, const char* purpose) {
    return names::Join(names::FolderOf(target), names::NewName(names::BaseName(target), purpose));
}

int SweepAbandonedFor(const std::string& target, const char* purpose) {
    return names::Sweep(names::FolderOf(target), names::Prefix(names::BaseName(target), purpose), names::Kind::File);
}

int SweepAbandonedScratch(const char* purpose, const std::string& folder) {
    return names::Sweep(folder.empty() ? names::ScratchParent() : folder, names::Prefix(std::string(), purpose),
                        names::Kind::Folder);
}

// On Windows the user's temporary folder is the user's alone and the mode has no effect.
int MakeScratchFolder(const char* purpose, std::string& path) {
    const std::string folder = names::ScratchParent();
    // Uses the same folder and purpose as the new name, so leftovers of earlier runs are looked
    // for where they would lie.
    SweepAbandonedScratch(purpose, folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = names::Join(folder, names::NewName(std::string(), purpose));
        // Registered before the folder exists, so it is never on disk without IsLive knowing it.
        names::SetLive(candidate, true);
        if (sys::Mkdir(candidate.c_str(), 0700) == 0) {
            names::HoldFolder(candidate);
            path = candidate;
            return 0;
        }
        // Saved first, because SetLive may change errno.
        const int e = errno;
        names::SetLive(candidate, false);
        // Only a name already taken is worth another try, and each try draws a new sequence
        // number. Other errors go straight to the caller.
        if (e != EEXIST) return e;
    }
    return EEXIST;
}

bool IsVornTempName(const std::string& name, bool* abandoned) {
    size_t at = std::string::npos;
    if (name.compare(0, 5, "vorn-") == 0) {
        at = 5;
    } else if (name.size() > 1 && name[0] == '.') {
        // Searched from the end, since the target's own name may contain the mark.
        const size_t mark = name.rfind("~vorn-");
        if (mark != std::string::npos) at = mark + 6;
    }
    if (at == std::string::npos) return false;
    size_t dash = at;
    while (dash < name.size() && name[dash] >= 'a' && name[dash] <= 'z') ++dash;
    if (dash == at || dash >= name.size() || name[dash] != '-') return false;
    long pid = 0;
    unsigned long long start = 0;
    std::string host;
    if (!names::ParseTail(name.c_str() + dash + 1, pid, start, host)) return false;
    // Written only for a recognised name. A name from another host is never reported abandoned, as
    // its process cannot be looked up here.
    if (abandoned != nullptr) *abandoned = names::SameHost(host) && !names::OwnerRuns(pid, start, name);
    return true;
}

}  // namespace vornplatform

// ---- Test controls ----

void ArmFileFault(unsigned nth, int error, bool sticky) {
    using namespace vornplatform;
    // Disarmed first, so calls on other threads that start during the reset are not counted
    // against half-set values.
    g_armed.store(false);
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        CallLog().clear();
        FdPaths().clear();
    }
    g_count.store(0);
    g_injected.store(0);
    g_nth.store(nth);
    g_error.store(error);
    g_sticky.store(sticky);
    g_armed.store(true, std::memory_order_release);
}

// The count and the log stay readable until the next arming. A run armed with nth = 0 thus yields
// the number of calls, and later runs can fail each of them in turn.
unsigned DisarmFileFault() {
    vornplatform::g_armed.store(false);
    return vornplatform::g_count.load();
}

unsigned FileCallCount() { return vornplatform::g_count.load(); }
unsigned FileFaultsInjected() { return vornplatform::g_injected.load(); }

std::vector<std::string> FileCallLog() {
    // The copy is made under the lock, so the caller's list does not change with later calls.
    std::lock_guard<std::mutex> lock(vornplatform::g_logMutex);
    return vornplatform::CallLog();
}
