/*
 * Builds the text in two passes: it first measures every column over the header and all rows, then
 * writes each line through one shared helper that relies on those widths.
 */
#include "main/report/report.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "main/term/text_width.hpp"

namespace hueloom {
namespace {

// One line of the table, of `widths.size()` columns.
void append_line(std::string& out, const TableRow& row, const std::vector<std::size_t>& widths, bool centered,
                 const std::string* attributes, const std::string* reset) {
  constexpr std::string_view padding = "  ";
  for (std::size_t column = 0; column < widths.size(); ++column) {
    const std::string& text = row[column];
    // The widths already cover every cell passed in, so this unsigned subtraction cannot wrap.
    const std::size_t fill = widths[column] - display_width(text);
    // A 4-wide header in a 7-wide column has fill 3: 1 space before, 2 after.
    const std::size_t before = centered ? fill / 2 : 0;
    out += padding;
    if (attributes != nullptr) out += *attributes;
    out.append(before, ' ');
    out += text;
    if (column + 1 < widths.size()) out.append(fill - before, ' ');
    if (reset != nullptr) out += *reset;
    out += padding;
  }
  out += '\n';
}

}  // namespace

std::string render_table(const TableRow& header, const std::vector<TableRow>& rows,
                         const std::optional<TableStyle>& style) {
  // The first row sets the column count, so every later row needs at least as many cells; they are
  // indexed unchecked.
  std::vector<std::size_t> widths(rows.empty() ? 0 : rows.front().size());
  for (std::size_t column = 0; column < widths.size(); ++column) {
    widths[column] = column < header.size() ? display_width(header[column]) : 0;
    for (const TableRow& row : rows) widths[column] = std::max(widths[column], display_width(row[column]));
  }

  const std::string no_attributes;
  const std::string* header_attributes = style ? &style->header : nullptr;
  const std::string* data_attributes = style ? &no_attributes : nullptr;
  const std::string* reset = style ? &style->reset : nullptr;

  std::string out;
  TableRow header_cells = header;
  // Pads a short header with empty cells and drops surplus ones, keeping append_line's indexing in
  // range.
  header_cells.resize(widths.size());
  append_line(out, header_cells, widths, true, header_attributes, reset);
  for (const TableRow& row : rows) append_line(out, row, widths, false, data_attributes, reset);
  return out;
}

}  // namespace hueloom
