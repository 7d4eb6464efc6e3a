#include "main/intake/decode/tga.hpp"

#include <gtest/gtest.h>

#include "byte_builder.hpp"

using namespace hueloom;
using hueloom::testing::ByteBuilder;

namespace {

// An 18-byte header without ID or color map; descriptor 0x20 is top-down.
ByteBuilder tga_header(std::uint8_t type, std::uint32_t width, std::uint32_t height, std::uint8_t bits,
                       std::uint8_t descriptor) {
  ByteBuilder b;
  b.raw({0, 0, type}).zeros(5).zeros(4).le16(width).le16(height).raw({bits, descriptor});
  return b;
}

}  // namespace

TEST(DecodeTga, TrueColorAndGray) {
  const auto rgb = decode_tga(tga_header(2, 2, 1, 24, 0x20).raw({1, 2, 3, 4, 5, 6}).bytes);
  ASSERT_TRUE(rgb) << rgb.error().message;
  EXPECT_EQ(rgb->layout, PixelLayout::Rgb8);
  EXPECT_EQ(rgb->data, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
  // Bottom-up rows; run-length coded: a run of two 9s, then a literal 7.
  const auto gray = decode_tga(tga_header(11, 1, 3, 8, 0).raw({0x81, 9, 0x00, 7}).bytes);
  ASSERT_TRUE(gray) << gray.error().message;
  EXPECT_EQ(gray->layout, PixelLayout::Gray8);
  EXPECT_EQ(gray->data, (std::vector<std::uint8_t>{7, 9, 9}));
}

TEST(DecodeTga, Errors) {
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {tga_header(2, 2, 1, 24, 0).bytes, "Format error decoding Tga: pixel data is truncated"},
      {tga_header(2, 2, 2, 24, 0).zeros(9).bytes, "Format error decoding Tga: pixel data is truncated"},
      {tga_header(10, 2, 2, 24, 0).raw({0x81, 1, 2, 3}).bytes, "Format error decoding Tga: pixel data is truncated"},
      {std::vector<std::uint8_t>(10, 0), "Format error decoding Tga: header is truncated"},
      {tga_header(99, 1, 1, 24, 0).zeros(3).bytes, "Format error decoding Tga: image type is invalid"},
      {ByteBuilder{}.raw({0, 2, 2}).zeros(15).bytes, "Format error decoding Tga: color-map type is invalid"},
      // Declared size over the bound fails before stb allocates.
      {tga_header(2, 65535, 65535, 32, 0).bytes, "Image is too large"},
  };
  for (const auto& c : cases) {
    const auto result = decode_tga(c.bytes);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message, c.message);
  }
}
