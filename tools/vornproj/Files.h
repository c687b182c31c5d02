// Files the command line reads and writes itself (outside the library): a CSV it reads, the JSON it
// writes. Paths are the file system's (UTF-8).
#pragma once

#include <cstddef>
#include <string>

namespace vornproj {

// Reads a regular file (or a link to one) of at most maxBytes. A folder, pipe, device or socket is
// refused without being opened, a larger file without being read. False with error saying why.
bool ReadInputFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string& error);

// Writes bytes to path:
// - "-": standard output;
// - a new name, or an existing regular file: written beside it and renamed over it, so a failed write
//   leaves the old file; a link to a regular file keeps the link and replaces the file it names;
// - the file standard output already goes to (such as /dev/stdout): standard output;
// - an existing pipe, character device or socket: written in place, streamed (never renamed over);
// - a folder, or a link that names nothing: refused.
// False with error saying why.
bool WriteOutputFile(const std::string& path, const std::string& bytes, std::string& error);

// What a path that is not a regular file names, in a few words ("a folder", "a named pipe (FIFO)").
std::string KindOfPath(const std::string& path);

}  // namespace vornproj
