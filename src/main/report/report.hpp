// The palette report: the table of normal mode, the bare lines of quiet
// mode and the formats for other programs, each a row of one table of
// output formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hueloom/image_palette.hpp"
#include "main/intake/image/intake_error.hpp"
#include "main/options/run_options.hpp"
#include "main/term/output.hpp"
#include "utils/expected.hpp"

namespace hueloom {

// --- The table layout (table.cpp) ---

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

// --- The palette table and the bare lines (report.cpp) ---

/// Writes the table to standard output and flushes it, unstyled when
/// options.color is never. Stops the run with
/// "Cannot print table to standard output : " and the error when a write
/// fails. An output file takes the table instead, as write_stdout() does.
void print_palette_table(std::span<const PaletteColor> palette, const RunOptions& options);

/// Writes one colon-separated line per entry to standard output. Stops the
/// run with a message naming standard output when a write fails.
void print_palette_lines(std::span<const PaletteColor> palette, const RunOptions& options);

/// The table (render_table): the swatch column (none when options.color is
/// never), then name, hex, rgb, hsl, lab, dominance with "%" and the
/// contrast against white and black and the text color, as the switches
/// select them. An empty palette gives "\n".
std::string render_palette_table(std::span<const PaletteColor> palette, const RunOptions& options,
                                 const std::optional<TableStyle>& style);

/// The bare lines: hex, rgb, hsl, lab, dominance (no "%"), the contrasts
/// and text color, name, as the switches select them, joined by ":".
std::string render_palette_lines(std::span<const PaletteColor> palette, const RunOptions& options);

/// The style of this process's standard output, decided once: none unless
/// it is a terminal with a known description; none for an output file.
const std::optional<TableStyle>& stdout_table_style();

/// The table's style for `options`: none when options.color is never,
/// otherwise stdout_table_style().
const std::optional<TableStyle>& table_style(const RunOptions& options);

/// Writes `table` as print_palette_table() does, with its message for a
/// failed write.
void write_table(std::string_view table);

// --- The records of the formats for other programs (output_formats.cpp) ---

/// One palette color as texts, each number in the shortest form that reads
/// back as its single-precision value (the table's digits).
struct ColorRecord {
  std::string hex;                   ///< "#C0B5B0"
  std::uint8_t r = 0, g = 0, b = 0;  ///< the 8-bit channels
  std::string h, s, l;               ///< hue in degrees, saturation and lightness in percent
  std::string lab_l, lab_a, lab_b;   ///< the centroid
  std::string dominance;             ///< the share of the pixels, a fraction 0..1
  float share = 0;                   ///< the same share as a number, for drawing
  std::string name;                  ///< the nearest color name
  std::string name_difference;       ///< CIE94 from the color to that name's color
  std::string contrast_white;        ///< the WCAG contrast ratio against white, 1 to 21
  std::string contrast_black;        ///< the WCAG contrast ratio against black, 1 to 21
  std::string text_color;            ///< "#000000" or "#FFFFFF", whichever reads better on the color
};

/// What the formats for other programs write for one input: its palette,
/// every field of every color whatever the switches say, or the message of
/// its failure.
struct InputRecord {
  std::string input;                ///< the input text, a URL's password masked
  std::vector<ColorRecord> colors;  ///< in report order
  std::uint64_t elapsed_ms = 0;
  std::optional<std::string> error;  ///< set when the input failed
  /// With --srgb only: the profile the pixels were converted from, none
  /// when there was none to apply; the formats then name it (or none).
  bool srgb = false;
  std::optional<std::string> profile{};
};

/// The text the formats write for the profile of `record` (with --srgb):
/// its description, or "none".
std::string profile_text(const InputRecord& record);

/// The record of the library's `color`.
ColorRecord color_record(const PaletteColor& color);

/// The records of `palette`, in its order.
std::vector<ColorRecord> color_records(std::span<const PaletteColor> palette);

/// `text` with U+FFFD in place of what no output should carry raw: bytes
/// that are not UTF-8 (one each), control characters (C0 but tab, line feed
/// and carriage return; DEL; C1) and the noncharacters U+FFFE and U+FFFF.
/// Other text stays as it is.
std::string printable_text(std::string_view text);

// --- The output formats (output_formats.cpp) ---

/// One input as the report is given it.
struct ReportInput {
  std::string_view text;                               ///< as the user gave it
  const Expected<ImagePalette, IntakeError>& outcome;  ///< its palette, or its failure
};

/// What a format's writers share over a run.
struct FormatRun {
  const RunOptions& options;
  std::size_t inputs;             ///< of the run; any number above 1 when not counted in advance
  std::size_t position = 0;       ///< the place of the input being added, counted from 1
  std::vector<InputRecord> kept;  ///< the records of a format written at the end
};

/// One row of the table of output formats: its -f name, whether normal mode
/// frames its palettes with the announcement, spinner and success line, and
/// the texts written before the first input, per input and at the end.
struct OutputFormat {
  using RunText = std::string (*)(const FormatRun&);
  using InputText = std::string (*)(FormatRun&, const ReportInput&);

  std::string_view name;
  bool framed = false;
  RunText before = nullptr;  ///< nullptr: nothing
  InputText per_input = nullptr;
  RunText at_end = nullptr;  ///< nullptr: nothing
  /// The longer side of the picture of each input that intake makes for
  /// the format (ImagePalette::thumbnail); 0: none.
  std::uint32_t thumbnail_side = 0;
  /// How the texts are written: the table has its own message for a failed
  /// write to standard output.
  void (*write)(std::string_view) = write_stdout;
};

/// The table of output formats, in the order that --help names them.
std::span<const OutputFormat> output_formats();

/// The row named `name`, or nullptr.
const OutputFormat* find_output_format(std::string_view name);

/// The report of one run in the format that options.format names.
class Report {
public:
  /// `inputs` is the number of the run's inputs, or any number above 1 when
  /// they are not counted in advance. options.format must name a row of
  /// output_formats().
  Report(const RunOptions& options, std::size_t inputs);

  const OutputFormat& format() const { return format_; }

  /// The text before the first input: the CSV header; "" for the others.
  std::string start() const;

  /// The text now that `input` is done: its table or lines, jsonl line, CSV
  /// rows or CSS rule, nothing for a failed input in those; "" for the
  /// formats written whole by finish().
  std::string add(std::string_view input, const Expected<ImagePalette, IntakeError>& outcome);

  /// The text at the end of the run: the json document, the GIMP palette
  /// or the SVG document; "" for the formats written input by input.
  std::string finish() const;

  /// Writes a text of this report to the run's output; nothing for "".
  void write(std::string_view text) const {
    if (!text.empty()) format_.write(text);
  }

private:
  const OutputFormat& format_;
  FormatRun run_;
};

// --- The writers of the formats for other programs (*_format.cpp) ---

/// `text` as a JSON string, quoted, with '"', '\\' and the control
/// characters (C0, DEL, C1) escaped, and U+FFFE and U+FFFF too; bytes that
/// are not UTF-8 become U+FFFD.
std::string json_string(std::string_view text);

/// The input's object on one line, without a line feed:
/// {"input": ..., "colors": [{"hex", "rgb", "hsl", "lab", "dominance",
/// "name", "name_difference", "contrast_white", "contrast_black",
/// "text_color"}, ...], "elapsed_ms": ..., "seed": ...}, the
/// seed only when given; a failed input is {"input": ..., "error": ...}.
std::string json_object(const InputRecord& record, std::optional<std::uint64_t> seed);

/// The json document: an array of the objects, one a line, in input order.
std::string json_document(std::span<const InputRecord> records, std::optional<std::uint64_t> seed);

/// "input,rank,hex,r,g,b,h,s,l,lab_l,lab_a,lab_b,dominance,name,
/// contrast_white,contrast_black,text_color" (and ",profile" `with_profile`)
/// and CR LF.
std::string csv_header(bool with_profile = false);

/// One row per color of `record` (rank from 1, dominance a fraction), each
/// ended by CR LF (RFC 4180), with the profile's description (or an empty
/// field) last with --srgb; nothing for a failed input.
std::string csv_rows(const InputRecord& record);

/// `text` as a CSV field, made printable_text(): quoted, with its quotes
/// doubled, when it holds a comma, a quote, a CR or a LF; otherwise as it is.
std::string csv_field(std::string_view text);

/// A comment naming the input, then ":root { --hueloom-<i>: <hex>; ... }"
/// on separate lines, colors counted from 1. `position` is the input's
/// place counted from 1 when the run has several inputs, which makes the
/// names --hueloom-<position>-<i>, or 0. With `text_colors` each color's
/// property is followed by its text color as the same name with "-text".
/// Nothing for a failed input.
std::string css_rule(const InputRecord& record, std::size_t position, bool text_colors = false);

/// One GIMP palette for the run: "GIMP Palette", "Name: " and the input
/// when one input gave a palette, otherwise "hueloom", "Columns: " and the
/// largest palette's size, then for
/// each input a comment line "# <input>" and one "R G B<TAB>name" line per
/// color (each channel right-aligned in 3 places, as GIMP writes them).
/// Failed inputs are left out; line breaks in an input become spaces.
std::string gpl_palette(std::span<const InputRecord> records);

/// One SVG document for the run: for each input that did not fail, its
/// text above a strip 800 units wide, one rectangle per color with a width
/// proportional to its dominance, filled with its hex color and labelled
/// with its hex code and name in its text color, each label drawn no wider
/// than its swatch; the labels of a swatch too narrow for them are listed
/// under the strip instead, beside a small square of the color.
std::string svg_document(std::span<const InputRecord> records);

/// One Adobe Swatch Exchange 1.0 file for the run: for each input that did
/// not fail a group named after it, holding a global RGB color per palette
/// color, named with its color name when `named`, otherwise with its hex
/// code. Names are made printable_text() and cut, at a whole character, to
/// the 65,534 UTF-16 code units a name can hold.
std::string ase_swatches(std::span<const InputRecord> records, bool named);

/// The start of the HTML page of palettes: its head, with its styles and a
/// content security policy that loads nothing but data: images, and the
/// opening of its body.
std::string html_page_start();

/// The section of one input: its text, `thumbnail` (8-bit RGBA) as a data:
/// PNG when it has pixels, and a swatch per color in its text color,
/// labelled with its hex code, name and dominance; for a failed input its
/// text and "Failed: " with the message.
std::string html_section(const InputRecord& record, const Picture& thumbnail);

/// The end of the page.
std::string html_page_end();

/// `text` for XML character data and attribute values, made
/// printable_text(): &, <, >, " and ' as references.
std::string xml_text(std::string_view text);

}  // namespace hueloom
