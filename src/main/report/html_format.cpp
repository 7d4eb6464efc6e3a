// The HTML page of palettes: one self-contained document, its styles in
// the page and each input's picture a data: PNG, so that it shows the same
// anywhere, offline, with scripts off. Its content security policy lets it
// load nothing else.
#include <csetjmp>
#include <string>

#include <png.h>

#include "hueloom/color.hpp"
#include "main/report/report.hpp"

namespace hueloom {
namespace {

// Builds the report page in three pieces that are joined in order: html_page_start() leaves the
// body element open, html_section() adds one section per input, and html_page_end() closes what
// the start opened. Within a section, the thumbnail's pixels pass through png_file() and base64()
// into an img element, and swatch() writes one box per color. The functions share no state, so the
// caller alone keeps the order. Inputs, color names and error messages pass through xml_text() on
// their way into the markup.
constexpr char page_start[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="data:,">
<title>hueloom palettes</title>
<style>
body { margin: 16px; font-family: sans-serif; background: #FFFFFF; color: #000000; }
section { margin: 0 0 24px; }
h2 { font-size: 14px; font-weight: normal; margin: 0 0 8px; overflow-wrap: anywhere; }
.row { display: flex; gap: 16px; align-items: flex-start; }
.picture { display: block; flex: none; max-width: 256px; max-height: 256px; }
.swatches { display: flex; flex-wrap: wrap; gap: 8px; }
.swatch { display: flex; flex-direction: column; justify-content: flex-end; box-sizing: border-box;
  width: 136px; height: 96px; padding: 8px; font-size: 12px; line-height: 16px; overflow: hidden;
  overflow-wrap: anywhere; }
.failed p { margin: 0; color: #B00020; }
</style>
</head>
<body>
)";

constexpr char page_end[] = "</body>\n</html>\n";

// libpng hands over the encoded file in pieces; the I/O pointer is the string given to
// png_set_write_fn(). The length is passed on because PNG data contains zero bytes.
void append_to_string(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// libpng's warnings would go to standard error; the page has no use for
// them.
void ignore_warning(png_structp, png_const_charp) {}

// `image`, 8-bit RGBA, as a PNG file; "" when libpng fails (out of memory).
std::string png_file(const Picture& image) {
  std::string out;
  // Without an error handler of its own, the write struct keeps libpng's default one, which jumps
  // to the setjmp() point below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignore_warning);
  if (png == nullptr) return {};
  png_infop info = png_create_info_struct(png);
  // An error in any libpng call further down lands here a second time, with setjmp() returning
  // nonzero, so one branch frees the structs for both kinds of failure. png_destroy_write_struct()
  // accepts a null info.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, append_to_string, nullptr);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Row y starts at byte y * width * 4, so at a width of 256 row 3 starts at 3072; rgba must hold
  // width * height * 4 bytes.
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // libpng takes the row as writable but only reads it.
    png_write_row(png, const_cast<png_bytep>(image.rgba.data() + std::size_t{y} * image.width * 4));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string base64(std::string_view bytes) {
  constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four digits for every group of three bytes, a partial one included: 4 bytes give (4 + 2) / 3 *
  // 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      // The cast keeps a byte of 0x80 or above from being sign-extended over the bytes already in
      // the group. Places past the end count as zero.
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    // n bytes yield n + 1 digits, the rest being padding: the single byte 0x4D makes the group
    // 0x4D0000, whose first two digits are 19 and 16, hence "TQ==".
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? digits[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return out;
}

std::string picture(const Picture& thumbnail, std::string_view input) {
  // Without pixels, or when encoding fails below, the img element is left out and the section
  // shows its swatches alone.
  if (thumbnail.width == 0 || thumbnail.height == 0) return {};
  const std::string png = png_file(thumbnail);
  if (png.empty()) return {};
  return "<img class=\"picture\" src=\"data:image/png;base64," + base64(png) + "\" width=\"" +
         std::to_string(thumbnail.width) + "\" height=\"" + std::to_string(thumbnail.height) + "\" alt=\"" +
         xml_text(input) + "\">\n";
}

std::string swatch(const ColorRecord& color) {
  // share is the dominance as a number, a fraction: 0.25 becomes 25 before it is formatted.
  const std::string percent = format_float(color.share * 100.0f) + "%";
  // The title repeats hex, name and percentage because the box has a fixed size and hides what
  // overflows, such as a long name.
  return "<div class=\"swatch\" style=\"background-color: " + color.hex + "; color: " + color.text_color +
         "\" title=\"" + xml_text(color.hex + " " + color.name + " " + percent) + "\"><span>" + color.hex +
         "</span><span>" + xml_text(color.name) + "</span><span>" + percent + "</span></div>\n";
}

}  // namespace

std::string html_page_start() {
  return page_start;
}

std::string html_section(const InputRecord& record, const Picture& thumbnail) {
  // A failed input returns before its colors or thumbnail are looked at; the class "failed"
  // selects the red message style in the page's head.
  if (record.error) {
    return "<section class=\"failed\">\n<h2>" + xml_text(record.input) +
           "</h2>\n<p>Failed: " + xml_text(*record.error) + "</p>\n</section>\n";
  }
  std::string out = "<section>\n<h2>" + xml_text(record.input) + "</h2>\n<div class=\"row\">\n";
  out += picture(thumbnail, record.input);
  out += "<div class=\"swatches\">\n";
  for (const ColorRecord& color : record.colors) out += swatch(color);
  return out + "</div>\n</div>\n</section>\n";
}

std::string html_page_end() {
  return page_end;
}

}  // namespace hueloom
