/*
 * Collects rows of cells and lays them out as an aligned text table. Rows are escaped and fitted
 * to the header's count when they are added, so Render can index each one by column; it measures
 * all widths first and then writes the lines.
 */
#include "TextTable.h"

#include <algorithm>

#include "Utf8.h"

namespace vornproj {

TextTable::TextTable(std::vector<std::string> headers, std::vector<Align> aligns)
    : m_headers(std::move(headers)), m_aligns(std::move(aligns)) {
    // Gives Render one alignment for each column; a longer list is cut.
    m_aligns.resize(m_headers.size(), kLeft);
}

void TextTable::AddRow(const std::vector<std::string>& cells) {
    std::vector<std::string> row(m_headers.size());
    for (size_t c = 0; c < row.size() && c < cells.size(); ++c) row[c] = OneLine(cells[c]);
    m_rows.push_back(std::move(row));
}

std::string TextTable::Render(const std::string& indent) const {
    const size_t columns = m_headers.size();
    std::vector<int> widths(columns, 0);
    for (size_t c = 0; c < columns; ++c) widths[c] = DisplayWidth(m_headers[c]);
    for (const auto& row : m_rows) {
        for (size_t c = 0; c < columns; ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }

    std::string out;
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string text = indent;
        for (size_t c = 0; c < columns; ++c) {
            if (c > 0) text += "  ";
            // Never negative, since the column is at least as wide as its widest cell. Two Chinese
            // characters, six bytes but width 4, get one blank in a column of width 5.
            std::string pad(static_cast<size_t>(widths[c] - DisplayWidth(cells[c])), ' ');
            text += m_aligns[c] == kRight ? pad + cells[c] : cells[c] + pad;
        }
        text.erase(text.find_last_not_of(' ') + 1);
        out += text + "\n";
    };
    line(m_headers);
    std::vector<std::string> rule(columns);
    for (size_t c = 0; c < columns; ++c) rule[c] = std::string(static_cast<size_t>(widths[c]), '-');
    line(rule);
    for (const auto& row : m_rows) line(row);
    return out;
}

}  // namespace vornproj
