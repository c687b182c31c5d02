// What both variants of CFileFind's search need from a pattern (platform/common/mfc/CFileFind.cpp).
#pragma once

#include <afx.h>

namespace vorn::mfc {

// The folder part of a search pattern: the text before its last "\" or "/" that is a character of its
// own, "." when there is none (the current folder). maskStart is set to where the last component begins.
CString PatternFolder(const CString& pattern, int& maskStart);

}  // namespace vorn::mfc
