// The messages the library and its siblings show (AfxMessageBox, MessageBoxA): a host takes them with
// SetMessageHandler instead of the default, which prints each on standard error.
#pragma once

#include <functional>

#include "wintypes.h"

enum class MessageKind {
    AfxMessageBox,  // MFC's AfxMessageBox: the application's caption
    MessageBoxA,    // Win32 MessageBoxA with the caller's caption
};

// Receives every AfxMessageBox and MessageBoxA: text and caption in code page 936, the MB_ flags and
// which call it was. Its answer is what the message box returns.
using MessageHandler = std::function<int(const char* text, const char* caption, UINT type, MessageKind kind)>;

// Installs a handler (an empty one restores the default, which prints the text in UTF-8 on standard
// error and answers IDOK); returns the previous one.
PLATFORM_API MessageHandler SetMessageHandler(MessageHandler handler);
