// GetPrivateProfileStringA: reads an INI file of code page 936 text as Windows does.
#include <afx.h>
#include <vorntemp.h>
#include <winapi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimRight(const std::string& s) {
    size_t e = s.size();
    while (e > 0 && IsBlank(s[e - 1])) --e;
    return s.substr(0, e);
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// One pair of enclosing quotes (both " or both ') is dropped from a value.
std::string Unquote(const std::string& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

bool SameName(const std::string& a, const char* b) { return CString(a).CompareNoCase(b) == 0; }

struct Line {
    enum Kind { Section, Entry, Other } kind;
    std::string name;   // section name or key, trimmed
    std::string value;  // entry value, trimmed and unquoted
};

// Reads the file whole through the platform's file calls (so the fault seam reaches it). 0, or the
// errno of the failing open or read.
int ReadText(const std::string& path, std::string& text) {
    const int fd = vornplatform::sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char block[4096];
    int error = 0;
    for (;;) {
        const ssize_t n = vornplatform::sys::Read(fd, block, sizeof block);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        text.append(block, static_cast<size_t>(n));
    }
    vornplatform::sys::Close(fd);
    return error;
}

// 0 with the file's lines, or the errno of the failed read.
int ReadLines(const std::string& path, std::vector<Line>& lines) {
    std::string text;
    if (const int error = ReadText(path, text)) return error;
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string text = Trim(raw);
        Line line{Line::Other, {}, {}};
        if (!text.empty() && text[0] == '[') {
            size_t close = text.find(']');
            line.kind = Line::Section;
            line.name = Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        } else if (size_t eq = text.find('='); eq != std::string::npos && !text.empty() && text[0] != ';') {
            line.kind = Line::Entry;
            line.name = Trim(text.substr(0, eq));
            line.value = Unquote(Trim(text.substr(eq + 1)));
        }
        lines.push_back(std::move(line));
    }
    return 0;
}

// The error GetLastError reports for a file that is missing (ERROR_FILE_NOT_FOUND, as for a missing
// section or key) or that is there but cannot be read.
DWORD ReadError(int error) {
    if (error == ENOENT || error == ENOTDIR) return ERROR_FILE_NOT_FOUND;
    return error == EACCES || error == EPERM ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT;
}

// Copies text into the caller's buffer: at most nSize-1 bytes and a zero. Returns the bytes copied.
DWORD CopyOut(const std::string& text, LPSTR out, DWORD nSize) {
    if (out == nullptr || nSize == 0) return 0;
    size_t n = std::min<size_t>(text.size(), nSize - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<DWORD>(n);
}

// A list of names, each zero-terminated, the list ending in a second zero; on truncation the last
// name that fits is cut and the list still ends in two zeros, and the result is nSize-2.
DWORD CopyList(const std::vector<std::string>& names, LPSTR out, DWORD nSize) {
    if (out == nullptr || nSize == 0) return 0;
    std::string list;
    for (const std::string& n : names) {
        list += n;
        list += '\0';
    }
    if (list.size() + 1 <= nSize) {
        std::memcpy(out, list.data(), list.size());
        out[list.size()] = '\0';
        return static_cast<DWORD>(list.empty() ? 0 : list.size());
    }
    if (nSize < 2) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, list.data(), nSize - 2);
    out[nSize - 2] = '\0';
    out[nSize - 1] = '\0';
    return nSize - 2;
}

}  // namespace

// Section and key names compare without regard to ASCII case; the first matching key in file order
// wins. A null section lists the section names, a null key the keys of the section.
DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize, LPCSTR lpFileName) {
    std::vector<Line> lines;
    const int error = lpFileName == nullptr ? ENOENT : ReadLines(NativePath(lpFileName), lines);

    if (lpAppName == nullptr || lpKeyName == nullptr) {
        std::vector<std::string> names;
        bool inSection = false;
        for (const Line& line : lines) {
            if (line.kind == Line::Section) {
                inSection = lpAppName != nullptr && SameName(line.name, lpAppName);
                if (lpAppName == nullptr) names.push_back(line.name);
            } else if (line.kind == Line::Entry && inSection) {
                names.push_back(line.name);
            }
        }
        if (error != 0) SetLastError(ReadError(error));
        return CopyList(names, lpReturnedString, nSize);
    }

    bool inSection = false;
    for (const Line& line : lines) {
        if (line.kind == Line::Section) {
            inSection = SameName(line.name, lpAppName);
        } else if (line.kind == Line::Entry && inSection && SameName(line.name, lpKeyName)) {
            SetLastError(ERROR_SUCCESS);
            return CopyOut(line.value, lpReturnedString, nSize);
        }
    }
    // The default loses its trailing blanks, as on Windows. A file that could not be read gives the
    // default as a missing one does, with an error of its own.
    SetLastError(error != 0 ? ReadError(error) : ERROR_FILE_NOT_FOUND);
    return CopyOut(TrimRight(lpDefault ? lpDefault : ""), lpReturnedString, nSize);
}
