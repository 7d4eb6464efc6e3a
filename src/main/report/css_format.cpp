#include "main/report/report.hpp"

namespace hueloom {
namespace {

// `text` for a CSS comment, made printable_text(): "*/" would end it early,
// and a backslash there is no escape, so "*\/" stands in for it.
std::string comment_text(std::string_view input) {
  const std::string text = printable_text(input);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/') out += '\\';
  }
  return out;
}

}  // namespace

std::string css_rule(const InputRecord& record, std::size_t position, bool text_colors) {
  if (record.error) return {};
  const std::string prefix = position == 0 ? "--hueloom-" : "--hueloom-" + std::to_string(position) + "-";
  std::string out = "/* " + comment_text(record.input) + " */\n";
  if (record.srgb) out += "/* profile: " + comment_text(profile_text(record)) + " */\n";
  out += ":root {\n";
  for (std::size_t i = 0; i < record.colors.size(); ++i) {
    const std::string property = prefix + std::to_string(i + 1);
    out += "  " + property + ": " + record.colors[i].hex + ";\n";
    if (text_colors) out += "  " + property + "-text: " + record.colors[i].text_color + ";\n";
  }
  return out + "}\n";
}

}  // namespace hueloom
