// UTF-8 <-> UTF-16 for the DOM, which keeps its text in UTF-8 and hands it out as BSTRs.
#pragma once

#include <comdef.h>

#include <string>
#include <string_view>

namespace vorn::dom {

// A BSTR of well-formed UTF-8 text; null when it cannot be allocated.
BSTR BstrFromUtf8(const char* s, size_t n);
inline BSTR BstrFromUtf8(std::string_view s) { return BstrFromUtf8(s.data(), s.size()); }

// Number of UTF-16 code units of well-formed UTF-8 text, and the conversion into out (that many units).
size_t Utf16Length(const char* s, size_t n);
void Utf8ToUtf16Units(const char* s, size_t n, WCHAR* out);

// Appends the UTF-8 form of UTF-16 text to out. False (out partly appended) on an unpaired surrogate.
bool AppendUtf8(const WCHAR* s, size_t n, std::string& out);

// UTF-8 of a BSTR; false on an unpaired surrogate.
inline bool Utf8FromBstr(BSTR s, std::string& out) {
    out.clear();
    return AppendUtf8(s, SysStringLen(s), out);
}

std::u16string Utf16FromUtf8(const std::string& s);

}  // namespace vorn::dom
