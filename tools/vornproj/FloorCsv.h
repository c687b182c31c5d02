// The CSV of set-floors: a header row, then one floor per row in the library's eleven-string order,
// checked whole before anything is handed to the library.
#pragma once

#include <afx.h>

#include <string>

namespace vornproj {

// The text without surrounding blanks and tabs.
std::string TrimBlanks(const std::string& s);

// True when t is a whole number ("+3", "-12") that fits an int.
bool IsInteger(const std::string& t);

// Appends the floors of the CSV text to floors as code page 936 strings, eleven per floor, and counts
// them. False with error "LINE: what is wrong" when the text is malformed; floors is then incomplete.
bool FloorsFromCsv(const std::string& text, CStringArray& floors, int& count, std::string& error);

}  // namespace vornproj
