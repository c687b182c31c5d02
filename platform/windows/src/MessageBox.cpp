// AfxMessageBox and the library's MessageBoxA go to the installed message handler; the default handler
// shows the real message box.
#include <afx.h>
#include <platform_test.h>
#include <winapi.h>

#include <mutex>
#include <string>

namespace {

int ShowRealBox(const char* text, const char* caption, UINT type, MessageKind /*kind*/) {
    return ::MessageBoxExA(nullptr, text, caption, type, 0);  // MessageBoxA itself is redirected here
}

std::mutex g_handlerMutex;
MessageHandler g_handler;  // empty: the default handler

MessageHandler CurrentHandler() {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    return g_handler ? g_handler : MessageHandler(ShowRealBox);
}

// The application title MFC puts on AfxMessageBox: the program's file name without its extension.
const std::string& ApplicationTitle() {
    static const std::string title = [] {
        char buf[MAX_PATH];
        DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
        std::string path(buf, n < sizeof buf ? n : 0);
        std::string name = path.substr(path.find_last_of("\\/") + 1);
        size_t dot = name.find_last_of('.');
        if (dot != std::string::npos && dot > 0) name.resize(dot);
        return name;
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

// Windows captions a box "Error" when the caller gives none.
int VornMessageBoxA(HWND /*hWnd*/, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    return CurrentHandler()(lpText ? lpText : "", lpCaption ? lpCaption : "Error", uType, MessageKind::MessageBoxA);
}

BOOL AfxOleInit() { return SUCCEEDED(OleInitialize(nullptr)) ? TRUE : FALSE; }
