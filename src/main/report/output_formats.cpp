// The table of output formats, the records that the formats for other
// programs are written from, and the report of a run.
#include <utf8proc.h>

#include "hueloom/color.hpp"
#include "main/report/report.hpp"
#include "utils/assert.hpp"
#include "utils/url_secret.hpp"

namespace hueloom {
namespace {

// The record of a finished input: the input with a URL's password masked,
// and every field of its colors or the message of its failure.
InputRecord record_of(const FormatRun& run, const ReportInput& input) {
  // Masking happens here, so each format written from records gets the input without its password.
  // The error starts out empty, and the writers take a set error as the mark of a failed input.
  InputRecord record{mask_url_password(input.text), {}, 0, {}, run.options.srgb, {}};
  if (input.outcome) {
    record.colors = color_records(input.outcome->colors);
    record.elapsed_ms = input.outcome->elapsed_ms;
    record.profile = input.outcome->profile;
  } else {
    record.error = input.outcome.error().message;
  }
  return record;
}

// The per-input step of the formats written whole at the end.
std::string keep_record(FormatRun& run, const ReportInput& input) {
  // Records gather in the order of the inputs, failed ones included; gpl_palette() and
  // ase_swatches() skip those themselves.
  run.kept.push_back(record_of(run, input));
  return {};
}

// The palette of a finished input, or nothing for a failed one.
std::span<const PaletteColor> palette_of(const ReportInput& input) {
  // The span points into the outcome, so it must not be used after the outcome is gone.
  if (!input.outcome) return {};
  return input.outcome->colors;
}

// The table of a finished input; nothing, not even an empty table, for a
// failed one.
std::string table_text(FormatRun& run, const ReportInput& input) {
  if (!input.outcome) return {};
  return render_palette_table(palette_of(input), run.options, table_style(run.options));
}

std::string lines_text(FormatRun& run, const ReportInput& input) {
  // A failed input arrives here as an empty palette, so no test is needed as in table_text().
  return render_palette_lines(palette_of(input), run.options);
}

std::string json_at_end(const FormatRun& run) {
  return json_document(run.kept, run.options.seed);
}

std::string json_line(FormatRun& run, const ReportInput& input) {
  // json_object() ends without a line feed, which lets the same text serve the json array; the
  // line form adds its own.
  return json_object(record_of(run, input), run.options.seed) + "\n";
}

std::string csv_before(const FormatRun& run) {
  // The header follows the same option that record_of() copies into each record's srgb.
  return csv_header(run.options.srgb);
}

std::string csv_text(FormatRun& run, const ReportInput& input) {
  return csv_rows(record_of(run, input));
}

std::string css_text(FormatRun& run, const ReportInput& input) {
  // All rules select :root, so several inputs need distinct property names: the second of three
  // gets --hueloom-2-1 and so on, while a lone input passes 0 and gets --hueloom-1.
  return css_rule(record_of(run, input), run.inputs > 1 ? run.position : 0, run.options.contrast);
}

std::string gpl_at_end(const FormatRun& run) {
  return gpl_palette(run.kept);
}

std::string svg_at_end(const FormatRun& run) {
  return svg_document(run.kept);
}

std::string html_before(const FormatRun&) {
  return html_page_start();
}

std::string html_text(FormatRun& run, const ReportInput& input) {
  // Gives html_section() an object to refer to when there is no outcome; it returns for a failed
  // input before reading the picture.
  static const Picture none;
  return html_section(record_of(run, input), input.outcome ? input.outcome->thumbnail : none);
}

std::string html_at_end(const FormatRun&) {
  return html_page_end();
}

std::string ase_at_end(const FormatRun& run) {
  return ase_swatches(run.kept, run.options.name);
}

// Adding a format: a row here and its writer in a file of its own.
constexpr OutputFormat formats[] = {
    {.name = "table", .framed = true, .per_input = table_text, .write = write_table},
    {.name = "lines", .framed = true, .per_input = lines_text},
    {.name = "json", .per_input = keep_record, .at_end = json_at_end},
    {.name = "jsonl", .per_input = json_line},
    {.name = "csv", .before = csv_before, .per_input = csv_text},
    {.name = "css", .per_input = css_text},
    {.name = "gpl", .per_input = keep_record, .at_end = gpl_at_end},
    {.name = "svg", .per_input = keep_record, .at_end = svg_at_end},
    {.name = "ase", .per_input = keep_record, .at_end = ase_at_end},
    {.name = "html", .before = html_before, .per_input = html_text, .at_end = html_at_end, .thumbnail_side = 256},
};

// Whether code point `c` is one that printable_text() replaces.
bool is_unprintable(utf8proc_int32_t c) {
  // These three lie below 0x20 and must be let through before the range test. Formats read line by
  // line, such as gpl, replace line breaks themselves.
  if (c == '\t' || c == '\n' || c == '\r') return false;
  // The ranges are the C0 controls, then DEL with the C1 controls; U+FFFE and U+FFFF are
  // noncharacters that XML does not allow.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF;
}

}  // namespace

// Formats the numbers as text once, so that the writers share the same digits. The dominance is
// also kept as a number in share, because the HTML swatch multiplies it by 100.
ColorRecord color_record(const PaletteColor& color) {
  ColorRecord record;
  record.hex = color.hex;
  record.r = color.rgb.r;
  record.g = color.rgb.g;
  record.b = color.rgb.b;
  record.h = format_float(color.hsl[0]);
  record.s = format_float(color.hsl[1]);
  record.l = format_float(color.hsl[2]);
  record.lab_l = format_float(color.lab.l);
  record.lab_a = format_float(color.lab.a);
  record.lab_b = format_float(color.lab.b);
  record.dominance = format_float(color.dominance);
  record.share = color.dominance;
  record.name = color.name;
  record.name_difference = format_float(color.name_difference);
  record.contrast_white = format_float(color.contrast_white);
  record.contrast_black = format_float(color.contrast_black);
  record.text_color = color.text_color;
  return record;
}

std::string profile_text(const InputRecord& record) {
  return record.profile.value_or("none");
}

std::vector<ColorRecord> color_records(std::span<const PaletteColor> palette) {
  std::vector<ColorRecord> records;
  records.reserve(palette.size());
  for (const PaletteColor& color : palette) records.push_back(color_record(color));
  return records;
}

std::string printable_text(std::string_view text) {
  // U+FFFD in UTF-8. It takes three bytes, so the result can outgrow the size reserved below.
  constexpr std::string_view replacement = "\xEF\xBF\xBD";
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(text.size() - i), &c);
    // utf8proc_iterate() returns a negative length for invalid UTF-8. Stepping one byte then keeps
    // the loop moving and resumes at the next byte: 'a', 0xFF, 'b' becomes 'a', U+FFFD, 'b'.
    const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 1;
    // The length is tested first because c holds no code point after a failure. A valid but
    // unprintable character is replaced as a whole: U+0085, two bytes long, becomes one U+FFFD.
    if (length <= 0 || is_unprintable(c)) {
      out += replacement;
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::span<const OutputFormat> output_formats() {
  return formats;
}

const OutputFormat* find_output_format(std::string_view name) {
  for (const OutputFormat& format : formats) {
    // The match is exact, so "JSON" finds nothing. The pointer refers to the constant table and
    // stays valid for the whole run.
    if (format.name == name) return &format;
  }
  return nullptr;
}

namespace {

const OutputFormat& named_format(std::string_view name) {
  const OutputFormat* format = find_output_format(name);
  // The format name must have been checked against the table before a Report is built; the
  // dereference below relies on it.
  HUELOOM_ASSERT(format != nullptr);
  return *format;
}

}  // namespace

Report::Report(const RunOptions& options, std::size_t inputs)
    : format_(named_format(options.format)), run_{options, inputs, 0, {}} {}

std::string Report::start() const {
  // A format without a before step leaves that pointer null and contributes no text; finish()
  // treats at_end the same way.
  return format_.before ? format_.before(run_) : std::string();
}

std::string Report::add(std::string_view input, const Expected<ImagePalette, IntakeError>& outcome) {
  // Counted before the call, so the first input has position 1. Failed inputs count too, which
  // keeps the CSS names in step with the order of the inputs.
  ++run_.position;
  // Called without a null test because each row of the table sets per_input; a new row must do so
  // too.
  return format_.per_input(run_, ReportInput{input, outcome});
}

std::string Report::finish() const {
  return format_.at_end ? format_.at_end(run_) : std::string();
}

}  // namespace hueloom
