/*
 * Checks how an image format is chosen, from a path's extension or from the first bytes of the
 * data, and how the extension is quoted in error texts. Small helpers turn each outcome into one
 * string, a format name or an error message, so that successes and failures can share a table. The
 * signature tests cover data judged as it stands and data that is still arriving, where the answer
 * may also be to wait.
 */
#include "main/intake/decode/formats.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "utils/quoted.hpp"

using namespace hueloom;

namespace {

// Keeps two outcomes apart: no extension at all is nullopt, while a name ending in a dot, such as
// "a.", has an empty extension.
std::optional<std::string> extension_of(std::string_view path) {
  std::string_view extension;
  if (!path_extension(path, extension)) return std::nullopt;
  return std::string(extension);
}

std::string message_of(std::string_view path) {
  const auto format = format_from_path(path);
  return format ? std::string(format_name(*format)) : format.error().message;
}

std::string sniffed(std::string_view data) {
  // The cast keeps bytes such as 0x89 as they are, and passing the size with them lets signatures
  // contain zero bytes.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  const auto format = format_from_signature({bytes, data.size()});
  return format ? std::string(format_name(*format)) : format.error().message;
}

// Shared by paths without an extension and data without a known signature, which must give the
// same text.
const std::string undetermined = "The image format could not be determined";

}  // namespace

TEST(PathExtension, FinalComponentAfterLastDot) {
  struct Case {
    std::string_view path;
    std::optional<std::string> extension;
  };
  // Only the last component counts, so the dot in "dir.png/photo" is ignored. In "..png" the last
  // dot is not the leading one, so it does start an extension, but ".." as a whole component has
  // none.
  const Case cases[] = {
      {"photo.jpg", "jpg"},
      {"dir.d/photo.tar.gz", "gz"},
      {"dir.png/photo", std::nullopt},
      {".png", std::nullopt},  // a leading dot starts a hidden name
      {"dir/.png", std::nullopt},
      {"..png", "png"},
      {"a.", ""},
      {"photo.png/", "png"},  // trailing slashes and "." parts are skipped
      {"photo.png/.", "png"},
      {"photo.png//", "png"},
      {"..", std::nullopt},
      {"dir/..", std::nullopt},
      {"/", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"photo", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(extension_of(c.path), c.extension) << c.path;
}

TEST(FormatFromPath, ExtensionTable) {
  // Upper and mixed case must match too, as in "photo.JpEg".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a.png", "Png"},           {"a.jpg", "Jpeg"},          {"a.jpeg", "Jpeg"},   {"a.gif", "Gif"},
      {"a.webp", "WebP"},         {"a.tif", "Tiff"},          {"a.tiff", "Tiff"},   {"a.tga", "Tga"},
      {"a.dds", "Dds"},           {"a.bmp", "Bmp"},           {"a.ico", "Ico"},     {"a.hdr", "Hdr"},
      {"a.pbm", "Pnm"},           {"a.pam", "Pnm"},           {"a.ppm", "Pnm"},     {"a.pgm", "Pnm"},
      {"a.ff", "Farbfeld"},       {"a.farbfeld", "Farbfeld"}, {"photo.PNG", "Png"}, {"photo.JpEg", "Jpeg"},
      {"A.FARBFELD", "Farbfeld"}, {"a.heic", "Heif"},         {"a.heif", "Heif"},   {"a.avif", "Avif"},
      {"a.jxl", "Jxl"},           {"a.svg", "Svg"},           {"a.svgz", "Svg"},    {"IMG_1.HEIC", "Heif"},
      {"logo.SvgZ", "Svg"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(message_of(path), name) << path;
}

TEST(FormatFromPath, Errors) {
  // An extension that is present but unknown is quoted in the message, even the empty one of "a.";
  // a path with none gets the general text. Matching is on the whole extension, so "jpe" fails
  // although "jpg" and "jpeg" are known. Control characters and invalid bytes appear escaped,
  // while a valid letter such as \xC3\xA9 stays readable.
  const std::pair<std::string_view, std::string> cases[] = {
      {"notes.txt", "The file extension `.\"txt\"` was not recognized as an image format"},
      {"a.", "The file extension `.\"\"` was not recognized as an image format"},
      {"a.jpe", "The file extension `.\"jpe\"` was not recognized as an image format"},
      {"a.p\xC3\xA9ng", "The file extension `.\"p\xC3\xA9ng\"` was not recognized as an image format"},
      // Only ASCII letters fold: a fullwidth "PNG" is another extension.
      {"a.\xEF\xBC\xB0NG", "The file extension `.\"\xEF\xBC\xB0NG\"` was not recognized as an image format"},
      {"a.\xFFpng", "The file extension `.\"\\xFFpng\"` was not recognized as an image format"},
      {"a.\x1b[31m", "The file extension `.\"\\u{1b}[31m\"` was not recognized as an image format"},
      {".png", undetermined},
      {"..", undetermined},
      {"photo", undetermined},
      {"", undetermined},
  };
  for (const auto& [path, message] : cases) EXPECT_EQ(message_of(path), message) << path;
}

TEST(Quoted, EscapesLikeAStringLiteral) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"txt", "\"txt\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string_view("\0\t\r\n", 4), "\"\\0\\t\\r\\n\""},
      {"\x7f\x01", "\"\\u{7f}\\u{1}\""},
      {"\xC2\x9B", "\"\\u{9b}\""},        // C1 control (CSI)
      {"\xE2\x80\xAE", "\"\\u{202e}\""},  // right-to-left override
      {"a b\xC2\xA0", "\"a b\\u{a0}\""},  // only the plain space stays
      {"\xC3\xA9\xE2\x82\xAC", "\"\xC3\xA9\xE2\x82\xAC\""},
      {"\xC3", "\"\\xC3\""},                    // truncated sequence
      {"\xED\xA0\x80", "\"\\xED\\xA0\\x80\""},  // encoded surrogate
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(quoted(text), expected) << expected;
}

TEST(FormatFromSignature, TableInOrder) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the zero bytes, at which a plain literal would be cut off. The box sizes
  // stand in a literal of their own because the f of "ftyp" is a hex digit and would become part
  // of an escape like \x18. That size counts the whole box: 4 + 4 + 4 + 4 + 8 = 24 for the first
  // one.
  const std::pair<std::string_view, std::string> cases[] = {
      {"\x89PNG\r\n\x1a\n rest"sv, "Png"},
      {"\x89PNG\r\n\x1a"sv, undetermined},
      {"\xFF\xD8\xFF\xE0"sv, "Jpeg"},
      {"GIF89a"sv, "Gif"},
      {"GIF87a"sv, "Gif"},
      {"GIF88a"sv, undetermined},
      {"RIFF\0\0\0\0WAVE"sv, "WebP"},
      {"MM\0\x2A"sv, "Tiff"},
      {"II\x2A\0"sv, "Tiff"},
      {"DDS |"sv, "Dds"},
      {"BM"sv, "Bmp"},
      {"\0\0\1\0"sv, "Ico"},
      {"\0\0\2\0"sv, undetermined},  // a cursor file
      {"#?RADIANCE\n"sv, "Hdr"},
      {"#?RGBE\n"sv, undetermined},
      {"P1"sv, "Pnm"},
      {"P7\n"sv, "Pnm"},
      {"P8"sv, undetermined},
      {"P0"sv, undetermined},
      {"P"sv, undetermined},
      {"farbfeld\0\0\0\1"sv, "Farbfeld"},
      // ISO base media "ftyp" boxes: size, "ftyp", major brand, minor
      // version, compatible brands.
      {"\0\0\0\x18"
       "ftypheic\0\0\0\0mif1heic"sv,
       "Heif"},
      {"\0\0\0\x10"
       "ftypmif1\0\0\0\0"sv,
       "Heif"},
      {"\0\0\0\x1C"
       "ftypavifA\0\0\0avifmif1miaf"sv,
       "Avif"},
      {"\0\0\0\x18"
       "ftypmif1\0\0\0\0mif1avif"sv,
       "Avif"},  // AVIF among the compatible brands
      {"\0\0\0\x14"
       "ftypisom\0\0\0\0mp41"sv,
       undetermined},  // a video
      {"\0\0\0\x10"
       "ftypmif"sv,
       undetermined},
      {"\xFF\x0A\xFA"sv, "Jxl"},
      {"\0\0\0\x0CJXL \r\n\x87\n\0"sv, "Jxl"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\">"sv, "Svg"},
      {"<?xml version=\"1.0\"?>"sv, "Svg"},
      {"<!DOCTYPE html>"sv, undetermined},
      {"\0\0\0\0"sv, undetermined},  // TGA has no signature
      {""sv, undetermined},
  };
  // PrintToString makes the zero and control bytes of a failing case readable.
  for (const auto& [data, name] : cases) EXPECT_EQ(sniffed(data), name) << ::testing::PrintToString(data);
}

TEST(FormatFromLeadingBytes, DecidesOnceTheFirstBytesAreEnough) {
  // Bytes still arriving: fewer than 16, or within an "ftyp" box that
  // starts them, wait for more ("more"), unless they are all there are.
  using namespace std::string_view_literals;
  // With complete false, the 8 bytes of the Png signature are not enough, but 16 bytes are. The
  // "ftyp" box declares 0x1C = 28 bytes: with 20 present, two brands are still to come and either
  // could be avif, so the answer waits. If the data ends there, the brands seen so far decide and
  // give Heif.
  const struct {
    std::string_view data;
    bool complete;
    std::string expected;
  } cases[] = {
      {"\x89PNG\r\n\x1a\n"sv, false, "more"},
      {"\x89PNG\r\n\x1a\n"sv, true, "Png"},
      {"\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR"sv, false, "Png"},
      {"not an image, nor the start of one"sv, false, undetermined},
      {"BM"sv, true, "Bmp"},
      {""sv, true, undetermined},
      {"\0\0\0\x1C"
       "ftypmif1\0\0\0\0mif1"sv,
       false, "more"},  // AVIF may come among the compatible brands
      {"\0\0\0\x1C"
       "ftypmif1\0\0\0\0mif1avifmiaf"sv,
       false, "Avif"},
      {"\0\0\0\x1C"
       "ftypmif1\0\0\0\0mif1"sv,
       true, "Heif"},
  };
  for (const auto& c : cases) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(c.data.data()), c.data.size());
    const auto format = format_from_leading_bytes(bytes, c.complete);
    // Three outcomes in two layers: an error, a success holding no format yet, and a success
    // holding one. The error has to be tested first, since *format may be read only on success,
    // and **format only when the inner optional is filled.
    const std::string got = !format ? format.error().message : *format ? std::string(format_name(**format)) : "more";
    EXPECT_EQ(got, c.expected) << ::testing::PrintToString(c.data) << c.complete;
  }
}
