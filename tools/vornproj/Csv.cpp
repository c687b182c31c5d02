/*
 * Reads CSV text in one forward pass, byte by byte. ParseCsv wraps the caller's text in a parser
 * whose Parse loop skips empty lines, has ParseRecord collect the fields of each record, with
 * ParseQuoted for the quoted ones, and then checks them as UTF-8. The methods share a position and
 * a line counter that only move forward. The first fault stores its line and message through Fail,
 * and the false it returns is passed straight up, so records completed before the fault remain in
 * the output.
 */
#include "Csv.h"

#include <cstdio>

#include "Utf8.h"

namespace vornproj {

namespace {

// Keeps references to the text and the error, so both must outlive the parser. AtLineBreak and
// SkipLineBreak read at m_pos unchecked: callers first make sure it is below the size.
class CsvParser {
public:
    CsvParser(const std::string& text, CsvError& error) : m_text(text), m_error(error) {
        if (m_text.compare(0, 3, "\xEF\xBB\xBF") == 0) m_pos = 3;
    }

    bool Parse(std::vector<CsvRecord>& records) {
        // Comes before any field is read; otherwise the zero bytes of UTF-16 would be reported as
        // NUL bytes in a field.
        if (const char* form = Utf16Form()) {
            return Fail(1, std::string("the file is UTF-16 (") + form + "), not UTF-8; save it as UTF-8");
        }
        while (m_pos < m_text.size()) {
            if (AtLineBreak()) {  // an empty line
                SkipLineBreak();
                continue;
            }
            // The line is taken before parsing, because a quoted field with line breaks moves
            // m_line on.
            CsvRecord record{m_line, {}};
            if (!ParseRecord(record.fields)) return false;
            for (const std::string& field : record.fields) {
                if (!IsValidUtf8(field)) return Fail(record.line, "the text is not UTF-8");
            }
            records.push_back(std::move(record));
        }
        return true;
    }

private:
    // "little-endian" or "big-endian" when the text is UTF-16: a byte order mark, or an ASCII character
    // with a zero byte beside it at the start; null otherwise.
    const char* Utf16Form() const {
        if (m_text.size() < 2) return nullptr;
        const unsigned char a = static_cast<unsigned char>(m_text[0]), b = static_cast<unsigned char>(m_text[1]);
        if ((a == 0xFF && b == 0xFE) || (a != 0 && a < 0x80 && b == 0)) return "little-endian";
        if ((a == 0xFE && b == 0xFF) || (a == 0 && b != 0 && b < 0x80)) return "big-endian";
        return nullptr;
    }

    // A control character (other than the line breaks of a quoted field) refuses the file at its line.
    bool CheckCharacter(char c) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass here; Parse checks them later as part of the whole field.
        if (b >= 0x20 && b != 0x7F) return true;
        char code[8];
        std::snprintf(code, sizeof code, "U+%04X", b);
        return Fail(m_line, b == 0 ? std::string("a NUL byte in a field")
                                   : std::string("a control character (") + code + ") in a field");
    }

    bool AtLineBreak() const { return m_text[m_pos] == '\n' || m_text[m_pos] == '\r'; }

    void SkipLineBreak() {
        // CRLF is stepped over as one break, so it counts as one line.
        if (m_text[m_pos] == '\r' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\n') ++m_pos;
        ++m_pos;
        ++m_line;
    }

    bool Fail(int line, const std::string& message) {
        m_error.line = line;
        m_error.message = message;
        return false;
    }

    // One record up to and including its line break (or the end of the text).
    bool ParseRecord(std::vector<std::string>& fields) {
        for (;;) {
            std::string field;
            if (m_pos < m_text.size() && m_text[m_pos] == '"') {
                if (!ParseQuoted(field)) return false;
            } else {
                while (m_pos < m_text.size() && m_text[m_pos] != ',' && !AtLineBreak()) {
                    if (m_text[m_pos] == '"') {
                        return Fail(m_line, "a quote inside an unquoted field (quote the field and double the quote)");
                    }
                    if (!CheckCharacter(m_text[m_pos])) return false;
                    field += m_text[m_pos++];
                }
            }
            fields.push_back(std::move(field));
            // A comma promises another field, even at the end of the text: "a," gives "a" and an
            // empty field.
            if (m_pos < m_text.size() && m_text[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_pos < m_text.size()) SkipLineBreak();
            return true;
        }
    }

    bool ParseQuoted(std::string& field) {
        // An unclosed field runs to the end of the text, so the error names the line of its
        // opening quote instead.
        const int start = m_line;
        ++m_pos;  // the opening quote
        for (;;) {
            if (m_pos >= m_text.size()) return Fail(start, "a quoted field is not closed");
            char c = m_text[m_pos];
            if (c == '"') {
                // Two quotes stand for one and the field goes on: "a""b" reads as a"b.
                if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '"') {
                    field += '"';
                    m_pos += 2;
                    continue;
                }
                ++m_pos;
                break;
            }
            if (c == '\r' || c == '\n') {
                // A line break inside the field reads as LF whatever the file uses.
                SkipLineBreak();
                field += '\n';
                continue;
            }
            if (!CheckCharacter(c)) return false;
            field += c;
            ++m_pos;
        }
        if (m_pos < m_text.size() && m_text[m_pos] != ',' && !AtLineBreak()) {
            return Fail(m_line, "text after the closing quote of a field");
        }
        return true;
    }

    const std::string& m_text;
    CsvError& m_error;
    size_t m_pos = 0;
    int m_line = 1;
};

}  // namespace

bool ParseCsv(const std::string& text, std::vector<CsvRecord>& records, CsvError& error) {
    records.clear();
    CsvParser parser(text, error);
    return parser.Parse(records);
}

}  // namespace vornproj
