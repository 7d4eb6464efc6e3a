// Format detection by extension and by signature.
#include "main/intake/image_format.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "utils/quoted.hpp"

namespace hueloom {

namespace {

// Tells an image's format from its path or from its first bytes, two routes that do not consult
// each other. A path is reduced to its last component, then to the text after its last dot, which
// is looked up without regard to ASCII case. Bytes are tested for the brands of an ISO base media
// file first, then against a table of prefixes. Either route returns an error when nothing
// matches.
struct ExtensionRow {
  std::string_view extension;  // lower case
  ImageFormat format;
};

// The array size has to equal the number of rows: a larger one would add rows with an empty
// extension, which a path such as "photo." would match.
constexpr std::array<ExtensionRow, 24> extension_table{{
    {"png", ImageFormat::Png},   {"jpg", ImageFormat::Jpeg},    {"jpeg", ImageFormat::Jpeg},
    {"gif", ImageFormat::Gif},   {"webp", ImageFormat::WebP},   {"tif", ImageFormat::Tiff},
    {"tiff", ImageFormat::Tiff}, {"tga", ImageFormat::Tga},     {"dds", ImageFormat::Dds},
    {"bmp", ImageFormat::Bmp},   {"ico", ImageFormat::Ico},     {"hdr", ImageFormat::Hdr},
    {"pbm", ImageFormat::Pnm},   {"pam", ImageFormat::Pnm},     {"ppm", ImageFormat::Pnm},
    {"pgm", ImageFormat::Pnm},   {"ff", ImageFormat::Farbfeld}, {"farbfeld", ImageFormat::Farbfeld},
    {"heic", ImageFormat::Heif}, {"heif", ImageFormat::Heif},   {"avif", ImageFormat::Avif},
    {"jxl", ImageFormat::Jxl},   {"svg", ImageFormat::Svg},     {"svgz", ImageFormat::Svg},
}};

struct SignatureRow {
  // Keeps its zero bytes, because the table's literals carry the sv suffix: "MM\x00\x2A" is four
  // bytes long, where a plain literal would end at the zero, after two.
  std::string_view prefix;
  ImageFormat format;
  bool then_pnm_digit = false;  // the prefix is followed by '1' to '7'
};

using namespace std::string_view_literals;

// Tried in this order; the first match decides.
constexpr std::array<SignatureRow, 17> signature_table{{
    {"\x89PNG\r\n\x1a\n"sv, ImageFormat::Png},
    {"\xFF\xD8\xFF"sv, ImageFormat::Jpeg},
    {"GIF89a"sv, ImageFormat::Gif},
    {"GIF87a"sv, ImageFormat::Gif},
    {"RIFF"sv, ImageFormat::WebP},
    {"MM\x00\x2A"sv, ImageFormat::Tiff},
    {"II\x2A\x00"sv, ImageFormat::Tiff},
    {"DDS "sv, ImageFormat::Dds},
    {"BM"sv, ImageFormat::Bmp},
    {"\x00\x00\x01\x00"sv, ImageFormat::Ico},
    {"#?RADIANCE"sv, ImageFormat::Hdr},
    {"P"sv, ImageFormat::Pnm, true},
    {"farbfeld"sv, ImageFormat::Farbfeld},
    {"\xFF\x0A"sv, ImageFormat::Jxl},                              // codestream
    {"\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A"sv, ImageFormat::Jxl},  // container
    {"<svg"sv, ImageFormat::Svg},
    {"<?xml"sv, ImageFormat::Svg},
}};

// ISO base media files (HEIF, AVIF) begin with a box "ftyp" holding the
// major brand and a list of compatible ones. AVIF brands win over the
// generic image brands that AVIF files also list.
constexpr std::array<std::string_view, 2> avif_brands{"avif", "avis"};
constexpr std::array<std::string_view, 8> heif_brands{"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};

/// The format the "ftyp" box at the start of `data` names, if any.
std::optional<ImageFormat> format_from_brands(std::string_view data) {
  // Sixteen bytes cover the box length, "ftyp", the major brand and the minor version, so the
  // fixed reads below stay in range.
  if (data.size() < 16 || data.substr(4, 4) != "ftyp") return std::nullopt;
  // The box length is big-endian. Going through unsigned char keeps bytes from 0x80 up from being
  // sign-extended over the higher bits.
  const auto box = static_cast<std::size_t>(static_cast<unsigned char>(data[0])) << 24 |
                   static_cast<std::size_t>(static_cast<unsigned char>(data[1])) << 16 |
                   static_cast<std::size_t>(static_cast<unsigned char>(data[2])) << 8 |
                   static_cast<std::size_t>(static_cast<unsigned char>(data[3]));
  // The major brand, then (after the minor version) the compatible ones.
  std::vector<std::string_view> brands{data.substr(8, 4)};
  // A box of 24 bytes gives compatible brands at 16 and 20. The bound by data.size() stops the
  // loop when the input ends before the box does, and a length below 20 leaves just the major
  // brand.
  for (std::size_t at = 16; at + 4 <= std::min(box, data.size()); at += 4) brands.push_back(data.substr(at, 4));
  auto listed = [&](const auto& wanted) {
    return std::any_of(brands.begin(), brands.end(),
                       [&](std::string_view b) { return std::find(wanted.begin(), wanted.end(), b) != wanted.end(); });
  };
  if (listed(avif_brands)) return ImageFormat::Avif;
  if (listed(heif_brands)) return ImageFormat::Heif;
  return std::nullopt;
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `a` is folded, so `lower` has to be in lower case already or its capitals never match.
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
  // A start equal to the size is still a valid substr() position and gives an empty part, which is
  // skipped. Thus "a/b.png/./" yields "b.png", each later usable part replacing the one before.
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

IntakeError unrecognized_extension_error(std::string_view extension) {
  return IntakeError{"The file extension `." + quoted(extension) + "` was not recognized as an image format"};
}

}  // namespace

IntakeError undetermined_format_error() {
  return IntakeError{"The image format could not be determined"};
}

bool path_extension(std::string_view path, std::string_view& extension) {
  std::string_view name;
  // Refusing ".." here matters because its second dot would otherwise pass as the start of an
  // empty extension.
  if (!final_component(path, name) || name == "..") return false;
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".png" has none, while "a.tar.gz" gives
  // "gz".
  if (dot == std::string_view::npos || dot == 0) return false;
  extension = name.substr(dot + 1);
  return true;
}

Expected<ImageFormat, IntakeError> format_from_path(std::string_view path) {
  std::string_view extension;
  if (!path_extension(path, extension)) return Unexpected{undetermined_format_error()};
  for (const ExtensionRow& row : extension_table) {
    if (equals_ascii_case_insensitive(extension, row.extension)) return row.format;
  }
  // A path ending in a dot gets here with an empty extension, whereas one without a dot has
  // already failed as undetermined.
  return Unexpected{unrecognized_extension_error(extension)};
}

Expected<ImageFormat, IntakeError> format_from_signature(std::span<const std::uint8_t> bytes) {
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const auto format = format_from_brands(data)) return *format;
  for (const SignatureRow& row : signature_table) {
    if (!data.starts_with(row.prefix)) continue;
    if (!row.then_pnm_digit) return row.format;
    const std::size_t next = row.prefix.size();
    // "P6" passes; "P8" or a lone "P" does not, and the search goes on with the rows that follow.
    if (data.size() > next && data[next] >= '1' && data[next] <= '7') return row.format;
  }
  return Unexpected{undetermined_format_error()};
}

}  // namespace hueloom
