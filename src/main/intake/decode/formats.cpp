// The table of image formats, and what is looked up in it: the format of a
// file name or of leading bytes, a format's name and its decoder.
#include "main/intake/decode/formats.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace hueloom {

namespace {

using namespace std::string_view_literals;

struct FormatRow {
  ImageFormat format;
  std::string_view name;                       // in messages
  std::array<std::string_view, 4> extensions;  // lower case
  std::array<std::string_view, 2> signatures;  // leading bytes
  bool then_pnm_digit;                         // a signature is followed by '1' to '7'
  std::array<std::string_view, 8> brands;      // of an ISO base media "ftyp" box
  bool apart;                                  // decoded in a child process
};

// Signatures and brands are tried in the table's order; the first match
// decides. AVIF files also list the generic image brands of HEIF, so AVIF
// comes first.
constexpr FormatRow format_table[] = {
    {ImageFormat::Png, "Png", {"png"}, {"\x89PNG\r\n\x1a\n"sv}, false, {}, false},
    {ImageFormat::Jpeg, "Jpeg", {"jpg", "jpeg"}, {"\xFF\xD8\xFF"sv}, false, {}, false},
    {ImageFormat::Gif, "Gif", {"gif"}, {"GIF89a"sv, "GIF87a"sv}, false, {}, false},
    {ImageFormat::WebP, "WebP", {"webp"}, {"RIFF"sv}, false, {}, false},
    {ImageFormat::Tiff, "Tiff", {"tif", "tiff"}, {"MM\x00\x2A"sv, "II\x2A\x00"sv}, false, {}, false},
    {ImageFormat::Tga, "Tga", {"tga"}, {}, false, {}, false},
    {ImageFormat::Dds, "Dds", {"dds"}, {"DDS "sv}, false, {}, false},
    {ImageFormat::Bmp, "Bmp", {"bmp"}, {"BM"sv}, false, {}, false},
    {ImageFormat::Ico, "Ico", {"ico"}, {"\x00\x00\x01\x00"sv}, false, {}, false},
    {ImageFormat::Hdr, "Hdr", {"hdr"}, {"#?RADIANCE"sv}, false, {}, false},
    {ImageFormat::Pnm, "Pnm", {"pbm", "pam", "ppm", "pgm"}, {"P"sv}, true, {}, false},
    {ImageFormat::Farbfeld, "Farbfeld", {"ff", "farbfeld"}, {"farbfeld"sv}, false, {}, false},
    {ImageFormat::Avif, "Avif", {"avif"}, {}, false, {"avif", "avis"}, true},
    {ImageFormat::Heif,
     "Heif",
     {"heic", "heif"},
     {},
     false,
     {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"},
     true},
    // The codestream, then the container.
    {ImageFormat::Jxl, "Jxl", {"jxl"}, {"\xFF\x0A"sv, "\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A"sv}, false, {}, true},
    {ImageFormat::Svg, "Svg", {"svg", "svgz"}, {"<svg"sv, "<?xml"sv}, false, {}, true},
};

// A linear search by the enum value, so rows may be reordered for detection without breaking this
// lookup. A new ImageFormat needs a row before it is passed here, as the result is dereferenced
// without a test.
const FormatRow& row_of(ImageFormat format) {
  const auto* row = std::find_if(std::begin(format_table), std::end(format_table),
                                 [&](const FormatRow& r) { return r.format == format; });
  return *row;  // every format has its row
}

/// The brands of the "ftyp" box at the start of `data`: the major brand,
/// then (after the minor version) the compatible ones; none without one.
std::vector<std::string_view> ftyp_brands(std::string_view data) {
  // Sixteen bytes cover the box size, "ftyp", the major brand and the minor version, four bytes
  // each, so the fixed reads below stay inside `data`.
  if (data.size() < 16 || data.substr(4, 4) != "ftyp") return {};
  // The box size is big-endian: 00 00 00 1C gives 28. Each char passes through unsigned char
  // first, since a negative one would otherwise spread its sign over the higher bits.
  const auto box = static_cast<std::size_t>(static_cast<unsigned char>(data[0])) << 24 |
                   static_cast<std::size_t>(static_cast<unsigned char>(data[1])) << 16 |
                   static_cast<std::size_t>(static_cast<unsigned char>(data[2])) << 8 |
                   static_cast<std::size_t>(static_cast<unsigned char>(data[3]));
  // The views point into `data`, so they are valid as long as the caller's bytes are.
  std::vector<std::string_view> brands{data.substr(8, 4)};
  // Stops at the box's end, so later bytes are not taken for brands, or at the data's end if that
  // comes first. A box of 28 bytes yields those at 16, 20 and 24; a size field under 20 leaves
  // just the major brand.
  for (std::size_t at = 16; at + 4 <= std::min(box, data.size()); at += 4) brands.push_back(data.substr(at, 4));
  return brands;
}

bool signature_matches(const FormatRow& row, std::string_view data) {
  for (const std::string_view signature : row.signatures) {
    if (signature.empty() || !data.starts_with(signature)) continue;
    if (!row.then_pnm_digit) return true;
    const std::size_t next = signature.size();
    // "P6" passes; "P8" and a lone "P" do not.
    if (data.size() > next && data[next] >= '1' && data[next] <= '7') return true;
  }
  return false;
}

// Written out because std::tolower follows the locale and is undefined for negative char values
// other than EOF.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `a` is folded, so the arguments cannot be swapped: `lower` has to be lower case already.
bool equals_ascii_case_insensitive(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != lower[i]) return false;
  }
  return true;
}

/// The last component of `path` that is neither empty nor ".", or false
/// when there is none.
bool final_component(std::string_view path, std::string_view& component) {
  bool found = false;
  std::size_t start = 0;
  // Each later part that qualifies replaces the earlier one: "a/b/./" splits into "a", "b", "."
  // and "", and leaves "b". The last step sets `start` one past the path's size, which ends the
  // loop. `component` is not written when nothing qualifies.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      component = part;
      found = true;
    }
    start = end + 1;
  }
  return found;
}

}  // namespace

// The view refers to a string literal in the table, so it stays valid for the whole run.
std::string_view format_name(ImageFormat format) {
  return row_of(format).name;
}

SinkResult decode_into(std::span<const std::uint8_t> bytes, ImageFormat format, RowSink& sink) {
  return decoded_in_child(format) ? decode_apart_format(bytes, format, sink) : decode_own_format(bytes, format, sink);
}

bool decoded_in_child(ImageFormat format) {
  return row_of(format).apart;
}

bool path_extension(std::string_view path, std::string_view& extension) {
  std::string_view name;
  // ".." has to be ruled out by name: its last dot is at index 1, so the test below would accept
  // it with an empty extension.
  if (!final_component(path, name) || name == "..") return false;
  const std::size_t dot = name.rfind('.');
  // A dot at index 0 marks a hidden file, not an extension: ".png" has none, while "a.tar.gz"
  // gives "gz". `extension` is set only when true is returned.
  if (dot == std::string_view::npos || dot == 0) return false;
  extension = name.substr(dot + 1);
  return true;
}

Expected<ImageFormat, IntakeError> format_from_path(std::string_view path) {
  std::string_view extension;
  // A path without an extension and one with an unknown extension fail with different errors; the
  // latter names the extension. "photo." counts as the second kind.
  if (!path_extension(path, extension)) return Unexpected{undetermined_format_error()};
  for (const FormatRow& row : format_table) {
    for (const std::string_view known : row.extensions) {
      if (!known.empty() && equals_ascii_case_insensitive(extension, known)) return row.format;
    }
  }
  return Unexpected{unrecognized_extension_error(extension)};
}

// Looks at content alone. A format with neither signature nor brands, as Tga, is never found here
// and has to come from the path. Empty input matches no row and gives the undetermined error.
Expected<ImageFormat, IntakeError> format_from_signature(std::span<const std::uint8_t> bytes) {
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::vector<std::string_view> brands = ftyp_brands(data);
  // Brands are checked over the whole table before any signature. The row order decides, not the
  // order in the file: a major brand "mif1" with "avif" among the compatible ones gives Avif.
  for (const FormatRow& row : format_table) {
    for (const std::string_view brand : row.brands) {
      if (!brand.empty() && std::find(brands.begin(), brands.end(), brand) != brands.end()) return row.format;
    }
  }
  for (const FormatRow& row : format_table) {
    if (signature_matches(row, data)) return row.format;
  }
  return Unexpected{undetermined_format_error()};
}

Expected<std::optional<ImageFormat>, IntakeError> format_from_leading_bytes(std::span<const std::uint8_t> bytes,
                                                                            bool complete) {
  constexpr std::size_t longest_signature = 16;  // with the "ftyp" box's size, type and major brand
  if (!complete) {
    if (bytes.size() < longest_signature) return std::optional<ImageFormat>();
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (data.substr(4, 4) == "ftyp") {
      const std::size_t box = std::size_t{bytes[0]} << 24 | std::size_t{bytes[1]} << 16 | std::size_t{bytes[2]} << 8 |
                              std::size_t{bytes[3]};
      if (bytes.size() < box) return std::optional<ImageFormat>();
    }
  }
  HUELOOM_TRY(format, format_from_signature(bytes));
  return std::optional<ImageFormat>(format);
}

}  // namespace hueloom
