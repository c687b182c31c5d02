// The members of CFileFind both platform variants share: moving through the entries the search read and
// what they tell. The search itself is in platform/linux/posix/FileSearch.cpp (Linux) and
// platform/windows/src/FileSearch.cpp (Windows).
#include "FileFind.h"

#include <algorithm>

namespace vorn::mfc {

CString PatternFolder(const CString& pattern, int& maskStart) {
    const int sep = std::max(pattern.ReverseFind('\\'), pattern.ReverseFind('/'));
    maskStart = sep + 1;
    return sep >= 0 ? pattern.Left(sep) : CString(".");
}

}  // namespace vorn::mfc

CFileFind::CFileFind() = default;
CFileFind::~CFileFind() { Close(); }

BOOL CFileFind::FindNextFile() {
    if (m_next < 0 || m_next >= static_cast<int>(m_entries.size())) return FALSE;
    m_current = m_next++;
    return m_next < static_cast<int>(m_entries.size()) ? TRUE : FALSE;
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
