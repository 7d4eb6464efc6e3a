#include "main/report/report.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "main/term/output.hpp"
#include "main/term/terminal.hpp"
#include "utils/color_name_table.hpp"
#include "utils/os_error.hpp"

namespace hueloom {
namespace {

using Row = TableRow;

// The texts of one entry, each switch's field once.
struct Fields {
  std::string swatch;
  std::string name;
  std::string hex;
  std::string rgb;
  std::string hsl;
  std::string lab;
  std::string dominance;  ///< without "%"
};

Fields fields_of(const PaletteEntry& entry, const RunOptions& options) {
  const RGB rgb = RGB::from_lab(entry.centroid);
  Fields fields;
  fields.swatch =
      "\x1b[48;2;" + std::to_string(rgb.r) + ";" + std::to_string(rgb.g) + ";" + std::to_string(rgb.b) + "m  \x1b[m";
  if (options.name) fields.name = ColorNameTable::nearest_name(entry.centroid);
  if (options.hex) fields.hex = rgb.hex();
  if (options.rgb) fields.rgb = to_string(rgb);
  if (options.hsl) fields.hsl = to_string(HSL::from_rgb(rgb));
  if (options.lab) fields.lab = to_string(entry.centroid);
  if (options.dominance) fields.dominance = format_float(entry.dominance * 100.0f);
  return fields;
}

// The swatch column, unless color sequences are off.
bool swatches(const RunOptions& options) {
  return options.color != ColorWhen::never;
}

Row header_row(const RunOptions& options) {
  Row row;
  if (swatches(options)) row.emplace_back("");
  if (options.name) row.emplace_back("Name");
  if (options.hex) row.emplace_back("Hex");
  if (options.rgb) row.emplace_back("RGB");
  if (options.hsl) row.emplace_back("HSL");
  if (options.lab) row.emplace_back("LAB");
  if (options.dominance) row.emplace_back("Dominance");
  return row;
}

Row table_row(Fields fields, const RunOptions& options) {
  Row row;
  if (swatches(options)) row.push_back(std::move(fields.swatch));
  if (options.name) row.push_back(std::move(fields.name));
  if (options.hex) row.push_back(std::move(fields.hex));
  if (options.rgb) row.push_back(std::move(fields.rgb));
  if (options.hsl) row.push_back(std::move(fields.hsl));
  if (options.lab) row.push_back(std::move(fields.lab));
  if (options.dominance) row.push_back(std::move(fields.dominance) + "%");
  return row;
}

std::string bare_line(Fields fields, const RunOptions& options) {
  std::vector<std::string> parts;
  if (options.hex) parts.push_back(std::move(fields.hex));
  if (options.rgb) parts.push_back(std::move(fields.rgb));
  if (options.hsl) parts.push_back(std::move(fields.hsl));
  if (options.lab) parts.push_back(std::move(fields.lab));
  if (options.dominance) parts.push_back(std::move(fields.dominance));
  if (options.name) parts.push_back(std::move(fields.name));
  std::string line;
  for (const std::string& part : parts) {
    if (!line.empty()) line += ':';
    line += part;
  }
  line += '\n';
  return line;
}

}  // namespace

std::string render_palette_table(std::span<const PaletteEntry> palette, const RunOptions& options,
                                 const std::optional<TableStyle>& style) {
  const Row header = header_row(options);
  std::vector<Row> rows;
  rows.reserve(palette.size());
  for (const PaletteEntry& entry : palette) rows.push_back(table_row(fields_of(entry, options), options));
  return render_table(header, rows, style);
}

std::string render_palette_lines(std::span<const PaletteEntry> palette, const RunOptions& options) {
  std::string out;
  for (const PaletteEntry& entry : palette) out += bare_line(fields_of(entry, options), options);
  return out;
}

const std::optional<TableStyle>& stdout_table_style() {
  static const std::optional<TableStyle> none;
  if (output_is_redirected()) return none;
  static const std::optional<TableStyle> style = []() -> std::optional<TableStyle> {
    const std::optional<TerminalSequences>& sequences = terminal_sequences();
    if (!stdout_is_terminal() || !sequences) return std::nullopt;
    return TableStyle{sequences->bold + sequences->foreground_white, sequences->reset};
  }();
  return style;
}

void print_palette_table(std::span<const PaletteEntry> palette, const RunOptions& options) {
  static const std::optional<TableStyle> none;
  const std::string table =
      render_palette_table(palette, options, options.color == ColorWhen::never ? none : stdout_table_style());
  if (output_is_redirected()) return write_stdout(table);
  // Writes go straight to the descriptor, so nothing is left to flush.
  if (const int error = write_all(STDOUT_FILENO, table); error != 0) {
    stop_run("Cannot print table to standard output : " + os_error_text(error));
  }
}

void print_palette_lines(std::span<const PaletteEntry> palette, const RunOptions& options) {
  write_stdout(render_palette_lines(palette, options));
}

}  // namespace hueloom
