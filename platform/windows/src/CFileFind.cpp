// CFileFind over the real file search (FindFirstFileA / FindNextFileA). The search reads the whole
// folder when it starts, as the Linux variant does, so both keep the same members.
#include <afx.h>
#include <winapi.h>

namespace {

// Byte index of the last "\" or "/" that is a character of its own, -1 when none.
int LastSeparator(const CString& path) {
    int a = path.ReverseFind('\\'), b = path.ReverseFind('/');
    return a > b ? a : b;
}

}  // namespace

CFileFind::CFileFind() = default;
CFileFind::~CFileFind() { Close(); }

BOOL CFileFind::FindFile(LPCTSTR pstrName, DWORD /*dwUnused*/) {
    Close();
    CString full(pstrName ? pstrName : "*.*");
    int sep = LastSeparator(full);
    m_root = sep >= 0 ? full.Left(sep) : CString(".");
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

BOOL CFileFind::FindNextFile() {
    if (m_next < 0 || m_next >= static_cast<int>(m_entries.size())) return FALSE;
    m_current = m_next++;
    return m_next < static_cast<int>(m_entries.size()) ? TRUE : FALSE;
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

BOOL CFileFind::IsDots() const {
    if (m_current < 0) return FALSE;
    const CString& name = m_entries[static_cast<size_t>(m_current)].name;
    return (name == "." || name == "..") ? TRUE : FALSE;
}

BOOL CFileFind::IsDirectory() const {
    if (m_current < 0) return FALSE;
    return m_entries[static_cast<size_t>(m_current)].directory ? TRUE : FALSE;
}

CString CFileFind::GetFileName() const {
    if (m_current < 0) return CString();
    return m_entries[static_cast<size_t>(m_current)].name;
}

// "." and ".." are titles of their own; otherwise the name up to its last ".".
CString CFileFind::GetFileTitle() const {
    CString name = GetFileName();
    if (name == "." || name == "..") return name;
    int dot = name.ReverseFind('.');
    return dot >= 0 ? name.Left(dot) : name;
}

CString CFileFind::GetFilePath() const {
    if (m_current < 0) return CString();
    return m_root + "\\" + GetFileName();
}

void CFileFind::Close() {
    m_entries.clear();
    m_root.Empty();
    m_next = -1;
    m_current = -1;
}
