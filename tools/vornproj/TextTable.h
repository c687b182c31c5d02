// A table of UTF-8 text for the terminal: columns aligned by display width (wide characters count two
// columns), a rule under the header, no trailing blanks.
#pragma once

#include <string>
#include <vector>

namespace vornproj {

class TextTable {
public:
    enum Align { kLeft, kRight };

    // aligns may be shorter than headers: the remaining columns are left-aligned.
    explicit TextTable(std::vector<std::string> headers, std::vector<Align> aligns = {});

    // Cells beyond the header's count are dropped, missing ones are empty. Control characters are
    // shown escaped so that every row stays on one line.
    void AddRow(const std::vector<std::string>& cells);
    size_t RowCount() const { return m_rows.size(); }

    // Every line starts with indent and ends with "\n".
    std::string Render(const std::string& indent) const;

private:
    std::vector<std::string> m_headers;
    std::vector<Align> m_aligns;
    std::vector<std::vector<std::string>> m_rows;
};

}  // namespace vornproj
