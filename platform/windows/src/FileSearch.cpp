// The Windows half of CFileFind: the search over the real FindFirstFileA / FindNextFileA. It reads the
// whole folder when it starts, as the Linux variant does; the members both share are in
// platform/common/mfc/CFileFind.cpp.
#include <afx.h>
#include <winapi.h>

#include "common/mfc/FileFind.h"

BOOL CFileFind::FindFile(LPCTSTR pstrName, DWORD /*dwUnused*/) {
    Close();
    CString full(pstrName ? pstrName : "*.*");
    int maskStart = 0;
    m_root = vorn::mfc::PatternFolder(full, maskStart);
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(full, &data);
    if (search == INVALID_HANDLE_VALUE) return FALSE;  // the search's own error stays set
    do {
        m_entries.push_back(Entry{CString(data.cFileName), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (::FindNextFileA(search, &data));
    FindClose(search);
    m_next = 0;
    return TRUE;
}

BOOL CFileFind::MatchesMask(DWORD dwMask) const {
    if (m_current < 0) return FALSE;
    DWORD attributes = GetFileAttributesA(GetFilePath());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        attributes = m_entries[static_cast<size_t>(m_current)].directory ? FILE_ATTRIBUTE_DIRECTORY : 0;
    }
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    return (attributes & dwMask) != 0 ? TRUE : FALSE;
}
