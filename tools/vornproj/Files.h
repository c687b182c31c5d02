// Files the command line reads and writes itself (outside the library): a CSV or JSON it reads, the
// JSON or SVG it writes, standard output; and the names of a project's own files, which no output may
// take. Paths are the file system's (UTF-8).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vornproj {

// Reads a regular file (or a link to one) of at most maxBytes. A folder, pipe, device or socket is
// refused without being opened, a larger file without being read. False with error saying why.
bool ReadInputFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string& error);

// Reads an input that may also come through a pipe: "-" is standard input; a named pipe, and the file
// standard input comes from (such as /dev/stdin), are read to their end; anything else as
// ReadInputFile. More than maxBytes is refused. False with error saying why.
bool ReadInputStream(const std::string& path, size_t maxBytes, std::string& bytes, std::string& error);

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

// The files the library keeps for the project document at path, named as it names them: the document,
// its companion archive (the base, the path up to its first ".xml", + ".alqy"), the back1 copy of the
// document (base + "back1.xml") and of the archive (base + "back1.alqy"). The document alone when the
// path holds no ".xml".
std::vector<std::string> ProjectFiles(const std::string& document);

// Whether a and b name one file: the same device and inode where both exist, otherwise the same name
// once the links of its existing part are resolved.
bool SameFile(const std::string& a, const std::string& b);

// Why writing output would replace one of the own files of the project at document (the document, its
// archive or a backup of either, of the path as given and of the file a link names), as
// "OUT is FILE's companion archive (doc.alqy)"; "" when it would not. what names output ("OUT").
std::string OutputOnProjectFile(const std::string& output, const std::string& document, const std::string& what);

// Standard output for the whole run: std::cout writes through a buffer of its own straight to file
// descriptor 1, which keeps the reason of the first failed write. Installed once, before anything is
// printed.
void InstallStandardOutput();

// At the end of the run: flushes standard output (std::cout and C's stdout) and closes it, as coreutils'
// close_stdout does. False, with the reason ("No space left on device"), when anything written there was
// lost.
bool CloseStandardOutput(std::string& error);

}  // namespace vornproj
