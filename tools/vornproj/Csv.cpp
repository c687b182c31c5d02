#include "Csv.h"

#include "Utf8.h"

namespace vornproj {

namespace {

class CsvParser {
public:
    CsvParser(const std::string& text, CsvError& error) : m_text(text), m_error(error) {
        if (m_text.compare(0, 3, "\xEF\xBB\xBF") == 0) m_pos = 3;
    }

    bool Parse(std::vector<CsvRecord>& records) {
        while (m_pos < m_text.size()) {
            if (AtLineBreak()) {  // an empty line
                SkipLineBreak();
                continue;
            }
            CsvRecord record{m_line, {}};
            if (!ParseRecord(record.fields)) return false;
            for (const std::string& field : record.fields) {
                if (field.find('\0') != std::string::npos) return Fail(record.line, "a NUL byte in a field");
                if (!IsValidUtf8(field)) return Fail(record.line, "the text is not UTF-8");
            }
            records.push_back(std::move(record));
        }
        return true;
    }

private:
    bool AtLineBreak() const { return m_text[m_pos] == '\n' || m_text[m_pos] == '\r'; }

    void SkipLineBreak() {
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
                    field += m_text[m_pos++];
                }
            }
            fields.push_back(std::move(field));
            if (m_pos < m_text.size() && m_text[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_pos < m_text.size()) SkipLineBreak();
            return true;
        }
    }

    bool ParseQuoted(std::string& field) {
        const int start = m_line;
        ++m_pos;  // the opening quote
        for (;;) {
            if (m_pos >= m_text.size()) return Fail(start, "a quoted field is not closed");
            char c = m_text[m_pos];
            if (c == '"') {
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
