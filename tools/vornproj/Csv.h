// Comma-separated values as spreadsheets write them: fields separated by ",", records by a line break
// (LF, CRLF or CR), a field in double quotes may hold commas, line breaks and doubled quotes. A UTF-8
// byte order mark at the start is skipped, and lines that are entirely empty are passed over.
#pragma once

#include <string>
#include <vector>

namespace vornproj {

struct CsvRecord {
    int line;  // the line on which the record starts, counted from 1
    std::vector<std::string> fields;
};

struct CsvError {
    int line = 0;
    std::string message;
};

// Parses the whole text. On a malformed text returns false with the line of the fault: a quote inside
// an unquoted field, text after a closing quote, a quoted field that is never closed, a control
// character (a NUL byte, a tab; line breaks only inside quotes), bytes that are not UTF-8, or a whole
// text in UTF-16.
bool ParseCsv(const std::string& text, std::vector<CsvRecord>& records, CsvError& error);

}  // namespace vornproj
