// UTF-8 text at the edges of the command line: validity, terminal column width, code page 936 checks.
#pragma once

#include <string>

namespace vornproj {

// True when s is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const std::string& s);

// s with every byte that is not part of a well-formed sequence replaced by U+FFFD.
std::string RepairUtf8(const std::string& s);

// Columns a terminal gives the text: East Asian wide and full-width characters count two, combining
// marks none, everything else one. REQUIRES: valid UTF-8.
int DisplayWidth(const std::string& utf8);

// The text on one line for a table cell: control characters written as \n, \t, \r or \xNN.
std::string OneLine(const std::string& utf8);

// True when every character of the UTF-8 text has a code page 936 spelling, so converting it for the
// library loses nothing. REQUIRES: valid UTF-8.
bool FitsCp936(const std::string& utf8);

// The UTF-8 text as the code page 936 bytes the library takes, and back.
std::string ToCp936(const std::string& utf8);
std::string FromCp936(const std::string& gbk);

}  // namespace vornproj
