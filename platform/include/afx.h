// The MFC subset the library uses: CObject, CString, CStringArray, CObArray, CFileFind and the message
// boxes. Strings are multibyte text in code page 936 (see platform/README.md for the contract).
#pragma once

#include <string>
#include <vector>

#include "wintypes.h"

// Root of every record and container class. Only the destructor is virtual here; copying is not allowed,
// as in MFC.
class PLATFORM_API CObject {
public:
    virtual ~CObject();

protected:
    CObject() = default;

public:
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

// Multibyte string of code page 936 bytes. Double-byte characters (lead byte 0x81..0xFE followed by a
// trail byte) are never split by Find, MakeLower or MakeUpper.
class PLATFORM_API CString {
public:
    CString() = default;
    CString(const CString& other) = default;
    CString(CString&& other) noexcept = default;
    CString(const char* psz);           // a null pointer gives the empty string
    CString(const char* pch, int nLength);
    CString(char ch, int nRepeat = 1);
    explicit CString(const std::string& s);
    ~CString() = default;

    CString& operator=(const CString& other) = default;
    CString& operator=(CString&& other) noexcept = default;
    CString& operator=(const char* psz);
    CString& operator=(char ch);

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty();
    char GetAt(int nIndex) const;       // REQUIRES: 0 <= nIndex < GetLength()
    char operator[](int nIndex) const;  // REQUIRES: as GetAt
    void SetAt(int nIndex, char ch);    // REQUIRES: as GetAt
    operator const char*() const { return m_str.c_str(); }  // never null; valid until the string changes
    const char* GetString() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }

    CString& operator+=(const CString& s);
    CString& operator+=(const char* psz);
    CString& operator+=(char ch);

    // _mbscmp order: character by character, a double-byte character by its two-byte code; a prefix
    // sorts first. Returns <0, 0, >0.
    int Compare(const char* psz) const;
    // As Compare with ASCII letters folded to lower case.
    int CompareNoCase(const char* psz) const;

    CString Mid(int nFirst) const;
    CString Mid(int nFirst, int nCount) const;
    CString Left(int nCount) const;
    CString Right(int nCount) const;

    // ASCII letters only; trail bytes of double-byte characters are left alone.
    CString& MakeLower();
    CString& MakeUpper();

    // Byte index of the first match at or after nStart, -1 when none. A match never starts inside a
    // double-byte character.
    int Find(char ch) const;
    int Find(char ch, int nStart) const;
    int Find(const char* pszSub) const;
    int Find(const char* pszSub, int nStart) const;
    int ReverseFind(char ch) const;

    // printf rules (the C library's formatting, "%g" with two-digit exponents), always in the "C"
    // locale: the decimal point is "." whatever locale the process has set.
    void Format(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));

    CString& TrimLeft();
    CString& TrimRight();
    CString& TrimRight(char chTarget);
    int Replace(const char* pszOld, const char* pszNew);

    // Writable buffer of at least nMinBufLength bytes plus a terminating zero; ReleaseBuffer(-1) takes
    // the length up to the first zero byte.
    char* GetBuffer(int nMinBufLength);
    void ReleaseBuffer(int nNewLength = -1);

private:
    std::string m_str;
};

PLATFORM_API CString operator+(const CString& a, const CString& b);
PLATFORM_API CString operator+(const CString& a, const char* b);
PLATFORM_API CString operator+(const char* a, const CString& b);
PLATFORM_API CString operator+(const CString& a, char b);

// Exact byte equality.
PLATFORM_API bool operator==(const CString& a, const CString& b);
PLATFORM_API bool operator==(const CString& a, const char* b);
PLATFORM_API bool operator==(const char* a, const CString& b);
PLATFORM_API bool operator!=(const CString& a, const CString& b);
PLATFORM_API bool operator!=(const CString& a, const char* b);
PLATFORM_API bool operator!=(const char* a, const CString& b);
PLATFORM_API bool operator<(const CString& a, const CString& b);

// True when b is a lead byte of a double-byte character of code page 936 (0x81..0xFE).
PLATFORM_API bool IsDBCSLeadByte(BYTE b);

// Array of strings, MFC's CStringArray.
class PLATFORM_API CStringArray : public CObject {
public:
    CStringArray();
    ~CStringArray() override;

    int GetSize() const;
    int GetCount() const;
    int GetUpperBound() const;
    bool IsEmpty() const;
    void SetSize(int nNewSize, int nGrowBy = -1);  // new slots are empty strings

    const CString& GetAt(int nIndex) const;  // REQUIRES: 0 <= nIndex < GetSize()
    void SetAt(int nIndex, const char* newElement);
    CString& ElementAt(int nIndex);
    const CString& operator[](int nIndex) const;
    CString& operator[](int nIndex);

    void SetAtGrow(int nIndex, const char* newElement);  // grows the array when nIndex >= GetSize()
    int Add(const char* newElement);                     // returns the new index
    int Add(const CString& newElement);
    int Append(const CStringArray& src);                 // returns the index of the first appended
    void Copy(const CStringArray& src);
    void InsertAt(int nIndex, const char* newElement, int nCount = 1);
    void RemoveAt(int nIndex, int nCount = 1);
    void RemoveAll();

private:
    std::vector<CString> m_data;
};

// Array of CObject pointers, MFC's CObArray. It does not own what it points to.
class PLATFORM_API CObArray : public CObject {
public:
    CObArray();
    ~CObArray() override;

    int GetSize() const;
    int GetCount() const;
    int GetUpperBound() const;
    bool IsEmpty() const;
    void SetSize(int nNewSize, int nGrowBy = -1);  // new slots are null

    CObject* GetAt(int nIndex) const;
    void SetAt(int nIndex, CObject* newElement);
    CObject*& ElementAt(int nIndex);
    CObject* operator[](int nIndex) const;
    CObject*& operator[](int nIndex);

    void SetAtGrow(int nIndex, CObject* newElement);
    int Add(CObject* newElement);
    void InsertAt(int nIndex, CObject* newElement, int nCount = 1);
    void RemoveAt(int nIndex, int nCount = 1);
    void RemoveAll();

private:
    std::vector<CObject*> m_data;
};

// File search, MFC's CFileFind. The pattern's folder part is a code page 936 path with "\" or "/"
// separators; its last component may hold the wildcards "*" and "?" ("*.*" matches every name).
class PLATFORM_API CFileFind : public CObject {
public:
    CFileFind();
    ~CFileFind() override;

    BOOL FindFile(LPCTSTR pstrName = nullptr, DWORD dwUnused = 0);  // null pattern means "*.*"
    BOOL FindNextFile();  // moves to the next entry; FALSE when it moved to the last one (or none)
    BOOL MatchesMask(DWORD dwMask) const;
    BOOL IsDots() const;
    BOOL IsDirectory() const;
    CString GetFileName() const;   // name with extension
    CString GetFileTitle() const;  // name without its last extension
    CString GetFilePath() const;   // folder + "\" + name
    void Close();

private:
    struct Entry {
        CString name;
        bool directory;
    };
    std::vector<Entry> m_entries;
    CString m_root;
    int m_next = -1;     // index of the entry FindNextFile moves to
    int m_current = -1;  // index of the entry looked at
};

// Message boxes. Both go to the handler installed with SetMessageHandler (platform_test.h); the default
// handler prints the text, converted to UTF-8, on standard error. The answer is IDOK.
PLATFORM_API int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
PLATFORM_API int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

// OLE initialisation of the calling thread (MFC); always succeeds here.
PLATFORM_API BOOL AfxOleInit();
