// The commands of vornproj. Each takes its parsed arguments and returns the exit status; output goes to
// standard output, one-line errors to standard error.
#pragma once

#include <string>

#include "Cli.h"
#include "DocumentLook.h"
#include "TextEncoding.h"

class _com_error;

namespace vornproj {

int RunInfo(const Invocation& inv);
int RunExport(const Invocation& inv);
int RunCheck(const Invocation& inv);
int RunConvert(const Invocation& inv);
int RunTemp(const Invocation& inv);
int RunFloors(const Invocation& inv);
int RunSetFloors(const Invocation& inv);
int RunImport(const Invocation& inv);
int RunDiff(const Invocation& inv);
int RunDraw(const Invocation& inv);

// Prints "vornproj: " and the message on standard error.
void PrintError(const std::string& message);

// What the commands share.

// A path from the command line: UTF-8 as typed, code page 936 for the library.
struct PathArg {
    std::string utf8;
    std::string gbk;
};
// False, with the reason on standard error, when the path cannot be written in code page 936.
bool ToPath(const std::string& utf8, PathArg& path);
// The same file on disk, or the same text when neither exists yet.
bool SamePath(const PathArg& a, const PathArg& b);
// False, with the reason and then tail on standard error, when writing out would replace one of FILE's
// own files: the document, its companion archive or a backup of either, also through a link. For a
// document (isDocument) the archive the library writes beside out is checked too.
bool KeepsProjectFiles(const PathArg& file, const PathArg& out, bool isDocument, const std::string& tail);
// The exit status of an open's result: 0 opened, 10 + the result otherwise.
int StatusOf(int result);
// Looks at the file, opens it and reports a failed open on standard error; returns the open's result.
int Open(const PathArg& file, bool strict, DocumentLook& look);
// What a COM error from the library says, for a message: its description (the system's reason and the
// path of a failed save), or the COM code when it has none.
std::string ComFailure(const _com_error& e);
// 0 when the program version is known; else, with the reason on standard error, kExitUsage when it is
// unknown (a save would record "error" in the history) and kExitFailed when vorninfo.ini is there but
// cannot be read.
int RequireProgramVersion();
// False, with the reason on standard error, when OUT is a folder.
bool WritableDocument(const PathArg& out);
// What set-floors does with the CSV once it has been read: decodes it, checks it whole, opens file,
// hands the floors over and saves. Returns the exit status, the reason on standard error with csvName
// naming the CSV.
int SetFloorsFromBytes(const std::string& bytes, TextEncoding encoding, const std::string& csvName,
                       const PathArg& file);

}  // namespace vornproj
