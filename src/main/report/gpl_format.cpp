#include "main/report/report.hpp"

#include <algorithm>
#include <cstdio>

namespace hueloom {
namespace {

// `input` on one line, the format being read line by line, and made
// printable_text().
std::string one_line(std::string_view input) {
  std::string text = printable_text(input);
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

std::string gpl_color(const ColorRecord& color) {
  char channels[16];
  std::snprintf(channels, sizeof channels, "%3d %3d %3d", color.r, color.g, color.b);
  return std::string(channels) + "\t" + color.name + "\n";
}

}  // namespace

std::string gpl_palette(std::span<const InputRecord> records) {
  std::string name;
  std::size_t palettes = 0;
  std::size_t columns = 0;
  std::string body;
  for (const InputRecord& record : records) {
    if (record.error) continue;
    if (++palettes == 1) name = one_line(record.input);
    columns = std::max(columns, record.colors.size());
    body += "# " + one_line(record.input) + "\n";
    if (record.srgb) body += "# profile: " + one_line(profile_text(record)) + "\n";
    for (const ColorRecord& color : record.colors) body += gpl_color(color);
  }
  // The name of a palette of several inputs is the program's: a list of
  // every input would make a name of any length.
  if (palettes != 1) name = "hueloom";
  return "GIMP Palette\nName: " + name + "\nColumns: " + std::to_string(columns) + "\n" + body;
}

}  // namespace hueloom
