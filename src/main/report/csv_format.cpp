/*
 * Renders palette records as CSV text, a header and then one row per color. The input, color name
 * and profile pass through csv_field(), while numbers and hex codes go in bare. The with_profile
 * given for the header has to match whether records have srgb set, or header and rows differ in
 * column count.
 */
#include "main/report/report.hpp"

namespace hueloom {

std::string csv_header(bool with_profile) {
  return std::string(
             "input,rank,hex,r,g,b,h,s,l,lab_l,lab_a,lab_b,dominance,name,contrast_white,contrast_black,"
             "text_color") +
         (with_profile ? ",profile" : "") + "\r\n";
}

std::string csv_field(std::string_view text) {
  std::string printable = printable_text(text);
  if (printable.find_first_of(",\"\r\n") == std::string::npos) return printable;
  std::string out = "\"";
  for (const char c : printable) {
    // A quote inside a quoted field is written twice: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string csv_rows(const InputRecord& record) {
  if (record.error) return {};
  const std::string input = csv_field(record.input);
  std::string profile;
  // A missing profile still adds its comma, so the row keeps its width.
  if (record.srgb) profile.append(",").append(csv_field(record.profile.value_or("")));
  std::string out;
  for (std::size_t i = 0; i < record.colors.size(); ++i) {
    const ColorRecord& c = record.colors[i];
    out += input + "," + std::to_string(i + 1) + "," + c.hex + "," + std::to_string(c.r) + "," + std::to_string(c.g) +
           "," + std::to_string(c.b) + "," + c.h + "," + c.s + "," + c.l + "," + c.lab_l + "," + c.lab_a + "," +
           c.lab_b + "," + c.dominance + "," + csv_field(c.name) + "," + c.contrast_white + "," + c.contrast_black +
           "," + c.text_color + profile + "\r\n";
  }
  return out;
}

}  // namespace hueloom
