/*
 * Turns palette colors into the text of the table and of the colon-separated bare lines, and
 * writes both out. One constexpr array of columns drives both forms, pairing a switch in the run
 * options with a function that gives the cell's text, so header, rows and bare lines select the
 * same fields. Rendering only builds strings. The print functions add the terminal style, where
 * there is one, and hand the finished text to the writers.
 */
#include "main/report/report.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "main/term/terminal.hpp"
#include "utils/os_error.hpp"

namespace hueloom {
namespace {

std::string name_field(const PaletteColor& c) {
  return c.name;
}
std::string hex_field(const PaletteColor& c) {
  return c.hex;
}
std::string rgb_field(const PaletteColor& c) {
  return c.rgb_text;
}
std::string hsl_field(const PaletteColor& c) {
  return c.hsl_text;
}
std::string lab_field(const PaletteColor& c) {
  return c.lab_text;
}
// Scales the fraction to percent, so 0.25 becomes 25. The "%" is left to the column's table_unit,
// because the bare lines print the number alone.
std::string dominance_field(const PaletteColor& c) {
  return format_float(c.dominance * 100.0f);
}
std::string contrast_white_field(const PaletteColor& c) {
  return format_float(c.contrast_white);
}
std::string contrast_black_field(const PaletteColor& c) {
  return format_float(c.contrast_black);
}
std::string text_color_field(const PaletteColor& c) {
  return c.text_color;
}

// A column of the table and field of the bare lines: its switch, its title
// in the table, its text, what the table writes after the text, and whether
// the bare lines put it last.
struct Column {
  // A pointer to member, read from the options at each use, which lets several columns share one
  // switch: the three contrast columns appear or vanish together.
  bool RunOptions::*shown;
  std::string_view title;
  std::string (*field)(const PaletteColor&);
  std::string_view table_unit = {};
  bool last_in_lines = false;
};

// In table order; the bare lines hold the name last instead of first.
constexpr Column columns[] = {
    {&RunOptions::name, "Name", name_field, {}, true},
    {&RunOptions::hex, "Hex", hex_field},
    {&RunOptions::rgb, "RGB", rgb_field},
    {&RunOptions::hsl, "HSL", hsl_field},
    {&RunOptions::lab, "LAB", lab_field},
    {&RunOptions::dominance, "Dominance", dominance_field, "%"},
    {&RunOptions::contrast, "Contrast white", contrast_white_field},
    {&RunOptions::contrast, "Contrast black", contrast_black_field},
    {&RunOptions::contrast, "Text color", text_color_field},
};

// The swatch column, unless color sequences are off.
bool swatches(const RunOptions& options) {
  return options.color != ColorWhen::never;
}

// Two spaces on a 24-bit background. The sequence resets itself, so the color ends with the cell
// even when the table has no style.
std::string swatch(const RGB& rgb) {
  return "\x1b[48;2;" + std::to_string(rgb.r) + ";" + std::to_string(rgb.g) + ";" + std::to_string(rgb.b) + "m  \x1b[m";
}

// Must test the same conditions in the same order as table_row(), or titles would stand over the
// wrong cells. The swatch column has an empty title to hold its place.
TableRow header_row(const RunOptions& options) {
  TableRow row;
  if (swatches(options)) row.emplace_back("");
  for (const Column& column : columns) {
    if (options.*column.shown) row.emplace_back(column.title);
  }
  return row;
}

TableRow table_row(const PaletteColor& colors, const RunOptions& options) {
  TableRow row;
  if (swatches(options)) row.push_back(swatch(colors.rgb));
  for (const Column& column : columns) {
    // The unit becomes part of the cell's text, as in "25%", and so counts towards the column's
    // width.
    if (options.*column.shown) row.push_back(column.field(colors) + std::string(column.table_unit));
  }
  return row;
}

// Goes over the columns twice, first for those not marked last_in_lines, then for those that are.
// With name, hex and dominance on, a color gives hex:dominance:name, though name comes first in
// the array.
std::string bare_line(const PaletteColor& colors, const RunOptions& options) {
  std::string line;
  for (const bool last : {false, true}) {
    for (const Column& column : columns) {
      if (column.last_in_lines != last || !(options.*column.shown)) continue;
      if (!line.empty()) line += ':';
      line += column.field(colors);
    }
  }
  line += '\n';
  return line;
}

}  // namespace

std::string render_palette_table(std::span<const PaletteColor> palette, const RunOptions& options,
                                 const std::optional<TableStyle>& style) {
  std::vector<TableRow> rows;
  rows.reserve(palette.size());
  for (const PaletteColor& color : palette) rows.push_back(table_row(color, options));
  return render_table(header_row(options), rows, style);
}

std::string render_palette_lines(std::span<const PaletteColor> palette, const RunOptions& options) {
  std::string out;
  for (const PaletteColor& color : palette) out += bare_line(color, options);
  return out;
}

const std::optional<TableStyle>& stdout_table_style() {
  static const std::optional<TableStyle> none;
  // Tested on every call, ahead of the cached style, so redirected output never gets the
  // terminal's style and does not settle the cached value.
  if (output_is_redirected()) return none;
  static const std::optional<TableStyle> style = []() -> std::optional<TableStyle> {
    const std::optional<TerminalSequences>& sequences = terminal_sequences();
    if (!stdout_is_terminal() || !sequences) return std::nullopt;
    return TableStyle{sequences->bold + sequences->foreground_white, sequences->reset};
  }();
  return style;
}

const std::optional<TableStyle>& table_style(const RunOptions& options) {
  static const std::optional<TableStyle> none;
  // Both branches are static objects, so the returned reference stays valid after the call.
  return options.color == ColorWhen::never ? none : stdout_table_style();
}

void write_table(std::string_view table) {
  if (output_is_redirected()) return write_stdout(table);
  // Writes go straight to the descriptor, so nothing is left to flush.
  if (const int error = write_all(STDOUT_FILENO, table); error != 0) {
    stop_run("Cannot print table to standard output : " + os_error_text(error));
  }
}

void print_palette_table(std::span<const PaletteColor> palette, const RunOptions& options) {
  write_table(render_palette_table(palette, options, table_style(options)));
}

void print_palette_lines(std::span<const PaletteColor> palette, const RunOptions& options) {
  write_stdout(render_palette_lines(palette, options));
}

}  // namespace hueloom
