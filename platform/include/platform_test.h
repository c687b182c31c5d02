// Test controls of the platform layer: the only seams through which tests (and the command line) reach
// inside it. The message handler (vornmessages.h) is a host's too, and installed with the public header.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "comdef.h"
#include "vornmessages.h"
#include "wintypes.h"

// Makes the document class clsid (CLSID_DOMDocument40 or CLSID_DOMDocument30) fail to be created
// (REGDB_E_CLASSNOTREG) when available is false.
PLATFORM_API void SetComClassAvailable(const CLSID& clsid, bool available);

#ifndef _WIN32
// The document objects released on this thread since the last call, counted by the selection language
// each had when it went (its "SelectionLanguage" property); the counts then start again from zero. Only
// the Linux stand-in has it: the Windows variant's documents are the system's.
struct SelectionLanguageTally {
    unsigned xpath = 0;
    unsigned xslPattern = 0;
};
PLATFORM_API SelectionLanguageTally TakeSelectionLanguageTally();

// Hides the DOM's private interface (vornfastdom.h) while hidden is true: its elements then refuse it
// as the system's DOM does, and the library takes the standard calls. Only the Linux stand-in has it.
PLATFORM_API void SetPrivateDomInterfaceHidden(bool hidden);
#endif

// A fixed clock for GetLocalTime; null returns to the real clock.
PLATFORM_API void SetLocalTimeOverride(const SYSTEMTIME* time);

// CoInitialize calls not yet undone by CoUninitialize on this thread (for tests that check balance).
PLATFORM_API int ComInitializeDepth();

// The file-system fault seam. While armed, every file-system call of the platform's and the siblings'
// writers (open, write, fsync, close, rename, unlink, rmdir, mkdir, a whole file copy), of the document's
// load (open, fstat, read) and of Kestun's unpacking is counted from 1, and call nth fails with error
// (EIO, ENOSPC, ...) without being made (a failing close still releases its descriptor). With sticky,
// every later call fails too, as on a full disk. Nothing is counted while disarmed.
PLATFORM_API void ArmFileFault(unsigned nth, int error, bool sticky = false);

// Disarms the seam; returns the number of calls counted since it was armed.
PLATFORM_API unsigned DisarmFileFault();

// Calls counted since the seam was armed, and how many of them were failed.
PLATFORM_API unsigned FileCallCount();
PLATFORM_API unsigned FileFaultsInjected();

// The calls counted since the seam was armed, in order: the call ("open", "fstat", "read", "write",
// "fsync", "close", "rename", "unlink", "mkdir", "call") and its file (a rename: both names; a
// descriptor's call: the file it was opened on through the seam while armed).
PLATFORM_API std::vector<std::string> FileCallLog();

#ifndef _WIN32
// The folder flushes (fsync of a folder) the atomic replacement has made in this process.
PLATFORM_API unsigned FolderFlushCount();
#endif
