// AfxMessageBox and MessageBoxA: no window here; each goes to the installed message handler.
#include <afx.h>
#include <platform_test.h>
#include <winapi.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <climits>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

int PrintToStandardError(const char* text, const char* /*caption*/, UINT /*type*/, MessageKind /*kind*/) {
    std::string line = Cp936ToUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return IDOK;
}

std::mutex g_handlerMutex;
MessageHandler g_handler;  // empty: the default handler

MessageHandler CurrentHandler() {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    return g_handler ? g_handler : MessageHandler(PrintToStandardError);
}

// The application title MFC puts on AfxMessageBox: the program's file name without its extension.
const std::string& ApplicationTitle() {
    static const std::string title = [] {
#ifdef _WIN32
        wchar_t buf[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
        std::string path = n > 0 && n < MAX_PATH
                               ? Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(buf), n))
                               : std::string();
        for (char& c : path) {
            if (c == '\\') c = '/';
        }
#else
        char buf[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        std::string path = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
#endif
        std::string name = path.substr(path.find_last_of('/') + 1);
        size_t dot = name.find_last_of('.');
        if (dot != std::string::npos && dot > 0) name.resize(dot);
        return Utf8ToCp936(name);
    }();
    return title;
}

}  // namespace

MessageHandler SetMessageHandler(MessageHandler handler) {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    MessageHandler previous = std::move(g_handler);
    g_handler = std::move(handler);
    return previous;
}

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT /*nIDHelp*/) {
    return CurrentHandler()(lpszText ? lpszText : "", ApplicationTitle().c_str(), nType, MessageKind::AfxMessageBox);
}

// Windows captions a box "Error" when the caller gives none. (On Windows the name is redirected to
// VornMessageBoxA, platform/windows/include/win_types.h: the library's calls come here.)
int MessageBoxA(HWND /*hWnd*/, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    return CurrentHandler()(lpText ? lpText : "", lpCaption ? lpCaption : "Error", uType, MessageKind::MessageBoxA);
}
