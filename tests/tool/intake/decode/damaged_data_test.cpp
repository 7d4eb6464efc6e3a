// Image data that ends early fails with the decoder's text, in every
// decoder that could fill the missing part in (and in both Jpeg paths);
// a Jpeg missing no more than its end marker still gives its image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/intake/decode/gif.hpp"
#include "main/intake/decode/jpeg.hpp"
#include "main/intake/decode/png.hpp"
#include "main/intake/decode/tiff.hpp"
#include "main/intake/decode/webp.hpp"
#include "main/intake/jpeg_sampled.hpp"
#include "test_data.hpp"

using namespace hueloom;
using hueloom::testing::test_data_bytes;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Decoder = Expected<DecodedImage, IntakeError> (*)(std::span<const std::uint8_t>);

/// The first `keep` bytes of the fixture `name`, or all but -`keep` when
/// `keep` is negative.
Bytes cut(const std::string& name, long keep) {
  Bytes bytes = test_data_bytes("photo/" + name);
  const auto size = static_cast<long>(bytes.size());
  bytes.resize(static_cast<std::size_t>(keep < 0 ? size + keep : keep));
  return bytes;
}

Bytes half(const std::string& name) {
  return cut(name, static_cast<long>(test_data_bytes("photo/" + name).size() / 2));
}

TEST(DamagedData, DataCutShortFailsWithTheDecodersText) {
  Bytes gif = half("plasma.gif");
  gif.insert(gif.end(), {0, ';'});  // the image's blocks end, then the trailer
  const struct {
    const char* label;
    Decoder decode;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"jpeg", decode_jpeg, half("plasma.jpg"),
       "Format error decoding Jpeg: Corrupt JPEG data: premature end of data segment"},
      {"progressive jpeg", decode_jpeg, half("plasma_progressive.jpg"),
       "Format error decoding Jpeg: Premature end of JPEG file"},
      {"png", decode_png, half("plasma.png"), "Format error decoding Png: Unexpected end of file"},
      {"gif", decode_gif, gif, "Format error decoding Gif: Failed to read from given file"},
      {"lossy webp", decode_webp, half("plasma.webp"), "Format error decoding WebP: not enough data"},
      {"lossless webp", decode_webp, half("plasma_lossless.webp"), "Format error decoding WebP: not enough data"},
      {"tiff", decode_tiff, half("plasma.tif"),
       "Format error decoding Tiff: Read error on strip 2; got 1436 bytes, expected 1536"},
  };
  for (const auto& c : cases) {
    const auto result = c.decode(c.bytes);
    ASSERT_FALSE(result) << c.label;
    EXPECT_EQ(result.error().message, c.message) << c.label;
    if (c.decode == decode_jpeg) {
      const auto sampled = decode_jpeg_sampled(c.bytes);
      ASSERT_FALSE(sampled) << c.label;
      EXPECT_EQ(sampled.error().message, c.message) << c.label;
    }
  }
}

TEST(DamagedData, JpegWithoutItsEndMarkerKeepsItsImage) {
  for (const char* name : {"plasma.jpg", "plasma_progressive.jpg"}) {
    const auto whole = decode_jpeg(test_data_bytes(std::string("photo/") + name));
    const auto image = decode_jpeg(cut(name, -2));
    ASSERT_TRUE(whole && image) << name << ": " << (image ? whole.error().message : image.error().message);
    EXPECT_EQ(image->data, whole->data) << name;
    EXPECT_TRUE(decode_jpeg_sampled(cut(name, -2))) << name;
  }
}

}  // namespace
