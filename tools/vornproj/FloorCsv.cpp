/*
 * Converts between CSV text and floors in both directions, taking the column order and types from
 * the kFloorFields table. Reading parses the whole text first, then checks the header's width and
 * each row field by field, appending to one flat string array and stopping at the first error.
 * Writing walks UTF-8 floors in the same column order and refuses what CSV cannot carry. Either
 * direction may leave partial output when it returns false, so the result must be checked before
 * the output is used.
 */
#include "FloorCsv.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Csv.h"
#include "ProjectSession.h"
#include "Utf8.h"

namespace vornproj {

namespace {

// Checks the grammar by hand, then lets from_chars judge the range. Since the whole string has
// already matched, where from_chars stopped needs no check.
bool IsDecimal(const std::string& t) {
    size_t i = 0, n = t.size(), digits = 0;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    }
    // Digits on either side of the point are enough: "5." and ".5" pass, while "", "-" and "." end
    // here. This also guarantees that t[0] exists below.
    if (digits == 0) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        size_t start = i;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
        if (i == start) return false;
    }
    if (i != n) return false;
    // A number too large for a double is refused; one too small reads as (nearly) 0. from_chars never
    // consults the locale; it takes no "+".
    const char* first = t.c_str() + (t[0] == '+' ? 1 : 0);
    double value = 0;
    const std::from_chars_result r = std::from_chars(first, t.c_str() + t.size(), value);
    // from_chars reports overflow and underflow with the same code, so only that case goes on to
    // the estimate below.
    if (r.ec != std::errc::result_out_of_range) return r.ec == std::errc() && std::isfinite(value);
    // Out of range: too large when the exponent (with the digits before the point) is positive.
    const size_t e = t.find_first_of("eE");
    const size_t point = t.find('.');
    // npos is the largest size_t, so min picks whichever of the point and the exponent comes
    // first; with neither, the loop's own size check ends it.
    const size_t intEnd = std::min(e, point);
    long digitsBefore = 0;
    bool leading = true;
    for (size_t k = 0; k < intEnd && k < t.size(); ++k) {
        if (t[k] < '0' || t[k] > '9') continue;
        if (leading && t[k] == '0') continue;
        leading = false;
        ++digitsBefore;
    }
    long exponent = e == std::string::npos ? 0 : std::strtol(t.c_str() + e + 1, nullptr, 10);
    // strtol clamps a huge exponent to LONG_MAX or LONG_MIN; far beyond any digit count either way.
    exponent = std::max(-1000000L, std::min(exponent, 1000000L));
    // "1e400" gives 1 + 400 = 401 and is refused; "1e-400" gives 1 - 400 = -399 and is accepted as
    // nearly 0.
    return digitsBefore + exponent <= 0;
}

}  // namespace

std::string TrimBlanks(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

bool IsInteger(const std::string& t) {
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i == t.size()) return false;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
    }
    // strtoll sets errno on overflow but never clears it, so a stale ERANGE would refuse a good
    // number.
    errno = 0;
    long long v = std::strtoll(t.c_str(), nullptr, 10);
    return errno != ERANGE && v >= INT_MIN && v <= INT_MAX;
}

bool FloorsFromCsv(const std::string& text, CStringArray& floors, int& count, std::string& error) {
    std::vector<CsvRecord> records;
    CsvError csvError;
    if (!ParseCsv(text, records, csvError)) {
        error = std::to_string(csvError.line) + ": " + csvError.message;
        return false;
    }
    if (records.empty()) {
        error = "1: the file is empty; a header row is expected";
        return false;
    }
    // Only the number of header columns is checked, not their names: fields are taken by position,
    // so reordered columns are not noticed here.
    if (records[0].fields.size() != kFloorFieldCount) {
        error = std::to_string(records[0].line) + ": the header row has " + std::to_string(records[0].fields.size()) +
                " columns, 11 are expected";
        return false;
    }
    count = 0;
    for (size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& rec = records[r];
        // The record's own line is reported rather than r, because a quoted field may span several
        // lines.
        const std::string where = std::to_string(rec.line) + ": ";
        if (rec.fields.size() != kFloorFieldCount) {
            error = where + std::to_string(rec.fields.size()) + (rec.fields.size() == 1 ? " field" : " fields") +
                    ", a floor has 11 (id,name,height,kind,count,level,concrete,mortar,file,remark,mark)";
            return false;
        }
        for (int i = 0; i < kFloorFieldCount; ++i) {
            const FloorField& f = kFloorFields[i];
            std::string value = rec.fields[static_cast<size_t>(i)];
            // Numbers lose surrounding blanks before the check and are stored that way; text
            // fields keep theirs.
            if (f.number || f.integer) {
                value = TrimBlanks(value);
                bool ok = f.integer ? IsInteger(value) : IsDecimal(value);
                if (!ok) {
                    error = where + "column " + f.csvName + " needs " + (f.integer ? "a whole number" : "a number") +
                            ", not '" + OneLine(value) + "'";
                    return false;
                }
            } else if (!FitsCp936(value)) {
                error = where + "column " + f.csvName + " holds a character that code page 936 cannot write";
                return false;
            }
            // With floors empty at the start, column i of record r lands at (r - 1) * 11 + i: the
            // height (i = 2) of the third floor is at 24.
            floors.Add(CString(ToCp936(value).c_str()));
        }
        ++count;
    }
    return true;
}

bool FloorsToCsv(const std::vector<Floor>& floors, std::string& csv, std::string& error) {
    csv.clear();
    for (int i = 0; i < kFloorFieldCount; ++i) csv += std::string(i == 0 ? "" : ",") + kFloorFields[i].csvName;
    csv += "\n";
    for (const Floor& floor : floors) {
        for (int i = 0; i < kFloorFieldCount; ++i) {
            const std::string& value = floor[static_cast<size_t>(i)];
            for (char c : value) {
                const unsigned char b = static_cast<unsigned char>(c);
                // The unsigned byte matters: where char is signed, UTF-8 bytes from 0x80 up would
                // be negative and count as control characters. A tab is refused too.
                if ((b < 0x20 && c != '\n') || b == 0x7F) {
                    char code[8];
                    std::snprintf(code, sizeof code, "U+%04X", b);
                    error = "floor " + OneLine(floor[0]) + ": its " + kFloorFields[i].csvName +
                            " holds a control character (" + code + "), which the CSV cannot carry";
                    return false;
                }
            }
            if (i > 0) csv += ',';
            if (value.find_first_of(",\"\n") == std::string::npos) {
                csv += value;
                continue;
            }
            csv += '"';
            // Inner quotes are doubled, so a"b,c is written as "a""b,c".
            for (char c : value) csv += c == '"' ? std::string("\"\"") : std::string(1, c);
            csv += '"';
        }
        csv += "\n";
    }
    return true;
}

}  // namespace vornproj
