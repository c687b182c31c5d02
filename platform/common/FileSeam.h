// The fault seam behind vornplatform::sys (platform_test.h arms it) and the naming of temporaries that
// both platform variants share; what differs (the process identity, the calls) is in each variant's
// TempFiles.cpp.
#pragma once

#include <string>

namespace vornplatform {
namespace seam {

// Counts one call (what and on which file); true, with errno set, when it is to fail.
bool Injected(const char* call, const std::string& what);
bool Injected(const char* call, int fd);
// Records the file of a descriptor opened while armed, for the call log; returns fd.
int Opened(int fd, const std::string& path);

}  // namespace seam

namespace names {

// How long a temporary or scratch folder stays untouched (its last change, in seconds) before a sweep may
// take it: it covers the moment between a writer's creating it and locking it, and a file system
// without locks.
constexpr long long kGraceSeconds = 10 * 60;

// Provided by each variant (down to ReleaseFolder): this process, its start time (read again in a forked
// child), the tag of the host and pid namespace it runs in, and whether the process that made a temporary
// still runs on this host (for this process: whether it still uses the temporary of that name; a process
// that cannot be inspected counts as running).
long CurrentProcess();
unsigned long long OwnStartTime();
std::string HostTag();
bool OwnerRuns(long pid, unsigned long long start, const std::string& name);

// The folder of a path ("." when it has none), a name in a folder, and the removal of the abandoned
// entries of folder whose names start with prefix (how many went): regular files only (beside a target)
// or folders only (scratch folders in the temporary folder).
std::string FolderOf(const std::string& path);
std::string Join(const std::string& folder, const std::string& name);
enum class Kind { File, Folder };
int Sweep(const std::string& folder, const std::string& prefix, Kind kind);

// The folder scratch folders go to when the system's temporary folder is a path code page 936 cannot
// name. Holding a scratch folder keeps every sweep off it until it is released (RemoveTree releases it).
std::string FallbackTempFolder();
void HoldFolder(const std::string& path);
void ReleaseFolder(const std::string& path);

// The last component of a path.
std::string BaseName(const std::string& path);
// "." + target (cut) + "~vorn-" + purpose + "-", or "vorn-" + purpose + "-" for a scratch folder.
std::string Prefix(const std::string& targetName, const char* purpose);
// A fresh name: the prefix, this process, its start time, a counter and the host tag.
std::string NewName(const std::string& targetName, const char* purpose);
// Parses "PID-START-SEQ-HOST.tmp" (HOST: 8 hex digits), or "PID-START-SEQ.tmp" of earlier versions (host
// left empty: another host as far as the sweep can tell).
bool ParseTail(const char* p, long& pid, unsigned long long& start, std::string& host);
// True when the process that made a temporary of this host tag is one this host can look for.
bool SameHost(const std::string& host);
// True when path, given to the siblings as code page 936 text, comes back the same.
bool NameableInCodePage(const std::string& path);
// The folder scratch folders are made in: SystemTempFolder(), or FallbackTempFolder() when code page 936
// cannot name that one.
std::string ScratchParent();
// The temporaries and scratch folders this process is using now (by name): one of this process that is
// not among them was left by a failed removal and is abandoned as well.
void SetLive(const std::string& path, bool live);
bool IsLive(const std::string& name);

}  // namespace names
}  // namespace vornplatform
