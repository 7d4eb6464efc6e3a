// Image data that ends early or is corrupt fails with the decoder's text,
// in every decoder that could fill the missing part in (and in both Jpeg
// paths);
// a Jpeg missing no more than its end marker still gives its image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "streamed_checks.hpp"
#include "test_data.hpp"
#include "whole_image.hpp"

using namespace hueloom;
using hueloom::testing::decode_whole;
using hueloom::testing::test_data_bytes;

namespace {

using Bytes = std::vector<std::uint8_t>;

/// The fixture `name`, below tests/data/photo unless it names its folder.
Bytes fixture(const std::string& name) {
  return test_data_bytes(name.find('/') == std::string::npos ? "photo/" + name : name);
}

/// The fixture `name` without its last `drop` bytes.
Bytes cut(const std::string& name, std::size_t drop) {
  Bytes bytes = fixture(name);
  bytes.resize(bytes.size() - drop);
  return bytes;
}

Bytes half(const std::string& name) {
  return cut(name, fixture(name).size() - fixture(name).size() / 2);
}

/// The Jpeg fixture `name` up to (without) the start marker of its scan
/// number `scan` (from 0).
Bytes up_to_scan(const std::string& name, int scan) {
  Bytes bytes = fixture(name);
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA && scan-- == 0) {
      bytes.resize(i);
      break;
    }
  }
  return bytes;
}

TEST(DamagedData, DataCutShortFailsWithTheDecodersText) {
  Bytes gif = half("plasma.gif");
  gif.insert(gif.end(), {0, ';'});  // the image's blocks end, then the trailer
  Bytes flipped = fixture("jxl/tiles_lossless.jxl");
  for (std::size_t i = 20; i < flipped.size(); ++i) flipped[i] ^= 0x5A;
  const struct {
    const char* label;
    ImageFormat format;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"jpeg", ImageFormat::Jpeg, half("plasma.jpg"),
       "Format error decoding Jpeg: Corrupt JPEG data: premature end of data segment"},
      {"progressive jpeg", ImageFormat::Jpeg, half("plasma_progressive.jpg"),
       "Format error decoding Jpeg: Premature end of JPEG file"},
      // One scan per component: cut before the second, the chroma is missing.
      {"sequential jpeg cut between scans", ImageFormat::Jpeg, up_to_scan("plasma_multiscan.jpg", 1),
       "Format error decoding Jpeg: Premature end of JPEG file"},
      {"sequential jpeg without its last scan", ImageFormat::Jpeg, up_to_scan("plasma_multiscan.jpg", 2),
       "Format error decoding Jpeg: Premature end of JPEG file"},
      {"png", ImageFormat::Png, half("plasma.png"), "Format error decoding Png: Unexpected end of file"},
      {"gif", ImageFormat::Gif, gif, "Format error decoding Gif: Failed to read from given file"},
      {"lossy webp", ImageFormat::WebP, half("plasma.webp"), "Format error decoding WebP: not enough data"},
      {"lossless webp", ImageFormat::WebP, half("plasma_lossless.webp"), "Format error decoding WebP: not enough data"},
      {"tiff", ImageFormat::Tiff, half("plasma.tif"),
       "Format error decoding Tiff: Read error on strip 2; got 1436 bytes, expected 1536"},
      {"avif", ImageFormat::Avif, half("avif/tiles_lossless.avif"), "Format error decoding Avif: Truncated data"},
      {"avif empty", ImageFormat::Avif, {}, "Format error decoding Avif: Invalid ftyp"},
      {"jxl", ImageFormat::Jxl, half("jxl/tiles_lossless.jxl"), "Format error decoding Jxl: data is truncated"},
      {"jxl corrupt", ImageFormat::Jxl, flipped, "Format error decoding Jxl: invalid data"},
      {"heif", ImageFormat::Heif, half("heif/tiles_lossless.heic"),
       "Format error decoding Heif: Invalid input: Unexpected end of file: Extent in iloc box references data outside "
       "of file bounds (points to file position 466)"},
  };
  for (const auto& c : cases) {
    const auto result = decode_whole(c.format, c.bytes);
    ASSERT_FALSE(result) << c.label;
    EXPECT_EQ(result.error().message, c.message) << c.label;
    if (c.format == ImageFormat::Jpeg) hueloom::testing::expect_streamed_as_whole(c.bytes, ImageFormat::Jpeg, c.label);
  }
}

TEST(DamagedData, JpegWithoutItsEndMarkerKeepsItsImage) {
  for (const char* name : {"plasma.jpg", "plasma_progressive.jpg", "plasma_multiscan.jpg"}) {
    const auto whole = decode_whole(ImageFormat::Jpeg, test_data_bytes(std::string("photo/") + name));
    const auto image = decode_whole(ImageFormat::Jpeg, cut(name, 2));
    ASSERT_TRUE(whole && image) << name << ": " << (image ? whole.error().message : image.error().message);
    EXPECT_EQ(image->data, whole->data) << name;
    hueloom::testing::expect_streamed_as_whole(cut(name, 2), ImageFormat::Jpeg, name);
  }
}

}  // namespace
