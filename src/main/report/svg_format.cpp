#include "main/report/report.hpp"

#include "hueloom/color.hpp"

namespace hueloom {
namespace {

constexpr float strip_width = 800.0f;
constexpr int label_height = 24;  // the input's text above its strip
constexpr int strip_height = 120;
constexpr int strip_gap = 16;
constexpr int block_height = label_height + strip_height + strip_gap;

// Black text on light colors, white on dark ones.
std::string_view label_color(const ColorRecord& color) {
  const int luma = 299 * color.r + 587 * color.g + 114 * color.b;
  return luma > 128000 ? "#000000" : "#FFFFFF";
}

std::string text_element(float x, int y, std::string_view fill, std::string_view text) {
  return "<text x=\"" + format_float(x) + "\" y=\"" + std::to_string(y) + "\" fill=\"" + std::string(fill) + "\">" +
         xml_text(text) + "</text>";
}

// The label and strip of one input, its top at `top`.
std::string svg_strip(const InputRecord& record, int top) {
  const std::string profile = record.srgb ? " data-profile=\"" + xml_text(profile_text(record)) + "\"" : "";
  std::string out =
      "  <g" + profile + ">\n    " + text_element(0, top + label_height - 8, "#000000", record.input) + "\n";
  const int strip_top = top + label_height;
  float x = 0.0f;
  for (const ColorRecord& color : record.colors) {
    const float width = color.share * strip_width;
    out += "    <rect x=\"" + format_float(x) + "\" y=\"" + std::to_string(strip_top) + "\" width=\"" +
           format_float(width) + "\" height=\"" + std::to_string(strip_height) + "\" fill=\"" + color.hex +
           "\"><title>" + xml_text(color.hex + " " + color.name) + "</title></rect>\n";
    const std::string_view fill = label_color(color);
    out += "    " + text_element(x + 4, strip_top + strip_height - 26, fill, color.hex) + "\n";
    out += "    " + text_element(x + 4, strip_top + strip_height - 10, fill, color.name) + "\n";
    x += width;
  }
  return out + "  </g>\n";
}

}  // namespace

std::string xml_text(std::string_view text) {
  std::string out;
  for (const char c : printable_text(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string svg_document(std::span<const InputRecord> records) {
  std::string strips;
  int top = 0;
  for (const InputRecord& record : records) {
    if (record.error) continue;
    strips += svg_strip(record, top);
    top += block_height;
  }
  const std::string width = format_float(strip_width), height = std::to_string(top);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width +
         "\" height=\"" + height + "\" viewBox=\"0 0 " + width + " " + height +
         "\" font-family=\"sans-serif\" font-size=\"12\">\n" + strips + "</svg>\n";
}

}  // namespace hueloom
