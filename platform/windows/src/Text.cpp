// The text helpers of winapi.h over the real code page conversions (code page 936 named explicitly, so
// they hold whatever the process's ANSI code page).
#include <winapi.h>

#include <string>

namespace {

const UINT kGbk = 936;

std::u16string Widen(UINT codePage, const std::string& bytes) {
    if (bytes.empty()) return std::u16string();
    int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string wide(static_cast<size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0) {
        MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                            reinterpret_cast<wchar_t*>(&wide[0]), n);
    }
    return wide;
}

std::string Narrow(UINT codePage, const std::u16string& wide) {
    if (wide.empty()) return std::string();
    const wchar_t* w = reinterpret_cast<const wchar_t*>(wide.data());
    int n = WideCharToMultiByte(codePage, 0, w, static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(codePage, 0, w, static_cast<int>(wide.size()), &bytes[0], n, nullptr, nullptr);
    return bytes;
}

}  // namespace

std::u16string Cp936ToUtf16(const std::string& gbk) { return Widen(kGbk, gbk); }
std::string Utf16ToCp936(const std::u16string& wide) { return Narrow(kGbk, wide); }
std::u16string Utf8ToUtf16(const std::string& utf8) { return Widen(CP_UTF8, utf8); }
std::string Utf16ToUtf8(const std::u16string& wide) { return Narrow(CP_UTF8, wide); }
std::string Cp936ToUtf8(const std::string& gbk) { return Utf16ToUtf8(Cp936ToUtf16(gbk)); }
std::string Utf8ToCp936(const std::string& utf8) { return Utf16ToCp936(Utf8ToUtf16(utf8)); }

// UTF-8, the text libzip takes for file names on Windows (and std::filesystem through u8path), with "\"
// as "/", which Windows takes as well.
std::string NativePath(const char* path) {
    std::string native = Cp936ToUtf8(path ? path : "");
    for (char& c : native) {
        if (c == '\\') c = '/';
    }
    return native;
}
