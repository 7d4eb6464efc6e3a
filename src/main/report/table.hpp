// The borderless table layout of the report.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hueloom {

/// The terminal sequences a table is styled with.
struct TableStyle {
  std::string header;  ///< switched on before each header cell: bold, then white
  std::string reset;   ///< written after every cell, data cells included
};

using TableRow = std::vector<std::string>;

/// The table as text: the header line, then one line per row. The rows set
/// the number of columns (none when there are no rows, leaving the header
/// line empty); a column is as wide as its widest cell by display width.
/// Every cell has 2 spaces of padding on each side; header cells are
/// centered (half the fill, rounded down, before), data cells left-aligned,
/// and the last column gets no fill after its text. With `style`, each cell
/// (fill and text) is wrapped in its attributes and the reset, the padding
/// staying outside.
std::string render_table(const TableRow& header, const std::vector<TableRow>& rows,
                         const std::optional<TableStyle>& style);

}  // namespace hueloom
