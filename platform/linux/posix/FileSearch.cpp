// The Linux half of CFileFind: the search over readdir. It reads the whole folder when it starts; the
// entries keep the order the file system reports, "." and ".." included, as a Windows search does. The
// members both variants share are in platform/common/mfc/CFileFind.cpp.
#include <afx.h>
#include <winapi.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/mfc/FileFind.h"

namespace {

inline char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Wildcard match of Windows file searches, per character and without regard to ASCII case: "*" any
// run, "?" one character; a final ".*" also matches a name without an extension, so "*.*" matches
// every name.
bool Matches(const std::u16string& pattern, size_t p, const std::u16string& name, size_t n) {
    // Iterative with one backtrack point for the last "*" seen.
    size_t starP = std::u16string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::u16string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    if (p + 2 == pattern.size() && pattern[p] == u'.' && pattern[p + 1] == u'*') return true;
    return p == pattern.size();
}

}  // namespace

BOOL CFileFind::FindFile(LPCTSTR pstrName, DWORD /*dwUnused*/) {
    Close();
    CString full(pstrName ? pstrName : "*.*");
    int maskStart = 0;
    // A pattern without a folder searches the current one; "\x" is the top of the file system.
    m_root = vorn::mfc::PatternFolder(full, maskStart);
    CString mask = full.Mid(maskStart);
    if (mask.IsEmpty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }

    std::string folder = m_root.IsEmpty() ? "/" : NativePath(m_root);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const std::u16string pattern = Cp936ToUtf16(mask.str());
    while (struct dirent* e = readdir(dir)) {
        CString name(Utf8ToCp936(e->d_name));
        if (!Matches(pattern, 0, Cp936ToUtf16(name.str()), 0)) continue;
        bool directory;
        struct stat st;
        if (fstatat(dirfd(dir), e->d_name, &st, 0) == 0) {
            directory = S_ISDIR(st.st_mode);
        } else {
            directory = e->d_type == DT_DIR;
        }
        m_entries.push_back(Entry{name, directory});
    }
    closedir(dir);

    if (m_entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    m_next = 0;
    return TRUE;
}

BOOL CFileFind::MatchesMask(DWORD dwMask) const {
    if (m_current < 0) return FALSE;
    bool directory = m_entries[static_cast<size_t>(m_current)].directory;
    DWORD attributes = directory ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (!directory && access(NativePath(GetFilePath()).c_str(), W_OK) != 0 && errno == EACCES) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    return (attributes & dwMask) != 0 ? TRUE : FALSE;
}
