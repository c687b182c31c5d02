// The working folder of the temporary save: listing its files and clearing it away.
#include "WorkFolder.h"

#include <winapi.h>

namespace {

// True when the last character of path is a single-byte "\" (a 0x5C trail byte of a double-byte
// character is not a separator).
bool EndsWithSeparator(const CString& path) {
    bool last = false;
    for (int i = 0; i < path.GetLength(); ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.GetLength()) {
            ++i;
            last = false;
        } else {
            last = path[i] == '\\';
        }
    }
    return last;
}

CString WithSeparator(const CString& folder) { return EndsWithSeparator(folder) ? folder : folder + "\\"; }

}  // namespace

void ListFileTitles(CString folder, CStringArray* out) {
    out->SetSize(0);
    CString pattern = WithSeparator(folder) + "*.*";

    CFileFind finder;
    BOOL more = finder.FindFile(pattern);
    while (more) {
        more = finder.FindNextFile();
        if (finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY) || finder.IsDots()) continue;
        out->Add(finder.GetFileTitle());
    }
    finder.Close();
}

bool RemoveWorkFolder(CString folder) {
    // An empty name is no folder: "\*.*" would be the top of the file system.
    if (folder.IsEmpty()) return true;

    CStringArray titles;
    ListFileTitles(folder, &titles);
    CString prefix = WithSeparator(folder);
    for (int i = 0; i < titles.GetSize(); ++i) DeleteFileA(prefix + titles[i] + ".xml");
    RemoveDirectoryA(folder);
    return true;
}
