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

// Provided by each variant (down to Sweep): this process, its start time, and whether the process that made a
// temporary still runs (for this process: whether it still uses the temporary of that name).
long CurrentProcess();
unsigned long long OwnStartTime();
bool OwnerRuns(long pid, unsigned long long start, const std::string& name);

// The folder of a path ("." when it has none), a name in a folder, and the removal of the abandoned
// entries of folder whose names start with prefix (how many went).
std::string FolderOf(const std::string& path);
std::string Join(const std::string& folder, const std::string& name);
int Sweep(const std::string& folder, const std::string& prefix);

// The last component of a path.
std::string BaseName(const std::string& path);
// "." + target (cut) + "~vorn-" + purpose + "-", or "vorn-" + purpose + "-" for a scratch folder.
std::string Prefix(const std::string& targetName, const char* purpose);
// A fresh name: the prefix, this process, its start time and a counter.
std::string NewName(const std::string& targetName, const char* purpose);
// Parses "PID-START-SEQ.tmp".
bool ParseTail(const char* p, long& pid, unsigned long long& start);
// The temporaries and scratch folders this process is using now (by name): one of this process that is
// not among them was left by a failed removal and is abandoned as well.
void SetLive(const std::string& path, bool live);
bool IsLive(const std::string& name);

}  // namespace names
}  // namespace vornplatform
