// The CSV of set-floors: a header row, then one floor per row in the library's eleven-string order,
// checked whole before anything is handed to the library; and the same CSV written from floors.
#pragma once

#include <afx.h>

#include <string>
#include <vector>

#include "ProjectSession.h"

namespace vornproj {

// The text without surrounding blanks and tabs.
std::string TrimBlanks(const std::string& s);

// True when t is a whole number ("+3", "-12") that fits an int.
bool IsInteger(const std::string& t);

// Appends the floors of the CSV text to floors as code page 936 strings, eleven per floor, and counts
// them. False with error "LINE: what is wrong" when the text is malformed; floors is then incomplete.
bool FloorsFromCsv(const std::string& text, CStringArray& floors, int& count, std::string& error);

// The floors (UTF-8) as the CSV FloorsFromCsv reads back to the same strings: the header row, one
// row per floor, LF line ends, a field quoted only when it holds a comma, a quote or a line feed.
// False with error naming the floor and its field when a field holds what the CSV cannot carry: a
// control character other than the line feed (a carriage return would read back as a line feed).
bool FloorsToCsv(const std::vector<Floor>& floors, std::string& csv, std::string& error);

}  // namespace vornproj
