#include "main/report/report.hpp"

#include <algorithm>

#include "hueloom/color.hpp"
#include "main/term/text_width.hpp"

namespace hueloom {
namespace {

constexpr float strip_width = 800.0f;
constexpr int label_height = 24;  // the input's text above its strip
constexpr int strip_height = 120;
constexpr int strip_gap = 16;
constexpr int legend_row = 16;  // a line of the legend under the strip
constexpr float font_size = 12.0f;
constexpr float label_inset = 4.0f;  // between a swatch's edge and its labels
// Labels are squeezed to fit their swatch down to this share of their
// width; a swatch too narrow even then has its labels in the legend.
constexpr float least_squeeze = 0.75f;

// The width a label is given: 0.6 em a column, about the mean advance of a
// sans-serif font. The label is drawn to exactly that width or less
// (textLength), so no font can make it wider.
float label_width(std::string_view text) {
  return static_cast<float>(display_width(text)) * 0.6f * font_size;
}

std::string text_element(float x, int y, std::string_view fill, std::string_view text, float length = 0.0f) {
  std::string out =
      "<text x=\"" + format_float(x) + "\" y=\"" + std::to_string(y) + "\" fill=\"" + std::string(fill) + "\"";
  if (length > 0.0f) out += " textLength=\"" + format_float(length) + "\" lengthAdjust=\"spacingAndGlyphs\"";
  return out + ">" + xml_text(text) + "</text>";
}

// Whether the labels of `color` fit inside a swatch `width` wide.
bool labels_fit(const ColorRecord& color, float width) {
  const float room = width - 2 * label_inset;
  return least_squeeze * std::max(label_width(color.hex), label_width(color.name)) <= room;
}

// A label inside its swatch: its width the room there at most.
std::string swatch_label(float x, float width, int y, const ColorRecord& color, std::string_view text) {
  const float length = std::min(label_width(text), width - 2 * label_inset);
  return "    " + text_element(x + label_inset, y, color.text_color, text, length) + "\n";
}

// The label and strip of one input, its top at `top`; the top of the next.
int svg_strip(const InputRecord& record, int top, std::string& out) {
  const std::string profile = record.srgb ? " data-profile=\"" + xml_text(profile_text(record)) + "\"" : "";
  out += "  <g" + profile + ">\n    " + text_element(0, top + label_height - 8, "#000000", record.input) + "\n";
  const int strip_top = top + label_height;
  std::string legend;
  int legend_top = strip_top + strip_height + 4;
  float x = 0.0f;
  for (const ColorRecord& color : record.colors) {
    const float width = color.share * strip_width;
    out += "    <rect x=\"" + format_float(x) + "\" y=\"" + std::to_string(strip_top) + "\" width=\"" +
           format_float(width) + "\" height=\"" + std::to_string(strip_height) + "\" fill=\"" + color.hex +
           "\"><title>" + xml_text(color.hex + " " + color.name) + "</title></rect>\n";
    if (labels_fit(color, width)) {
      out += swatch_label(x, width, strip_top + strip_height - 26, color, color.hex);
      out += swatch_label(x, width, strip_top + strip_height - 10, color, color.name);
    } else {
      const std::string row_top = std::to_string(legend_top);
      legend += "      <rect x=\"0\" y=\"" + row_top + "\" width=\"12\" height=\"12\" fill=\"" + color.hex +
                "\" stroke=\"#000000\" stroke-width=\"0.5\"/>\n";
      legend += "      " + text_element(18, legend_top + 11, "#000000", color.hex) + "\n";
      legend += "      " + text_element(78, legend_top + 11, "#000000", color.name) + "\n";
      legend_top += legend_row;
    }
    x += width;
  }
  if (!legend.empty()) out += "    <g>\n" + legend + "    </g>\n";
  out += "  </g>\n";
  return (legend.empty() ? strip_top + strip_height : legend_top) + strip_gap;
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
    top = svg_strip(record, top, strips);
  }
  const std::string width = format_float(strip_width), height = std::to_string(top);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width +
         "\" height=\"" + height + "\" viewBox=\"0 0 " + width + " " + height +
         "\" font-family=\"sans-serif\" font-size=\"12\">\n" + strips + "</svg>\n";
}

}  // namespace hueloom
