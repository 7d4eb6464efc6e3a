#include "main/intake/decode/farbfeld.hpp"

#include <gtest/gtest.h>

#include "byte_builder.hpp"

using namespace hueloom;
using hueloom::testing::ByteBuilder;
using hueloom::testing::samples16;

TEST(DecodeFarbfeld, SamplesBecomeHostOrderRgba16) {
  const auto bytes = ByteBuilder{}
                         .text("farbfeld")
                         .be32(2)
                         .be32(1)
                         .be16(0x0102)
                         .be16(0xFFFF)
                         .be16(0)
                         .be16(0x8000)
                         .be16(0x1234)
                         .be16(0x00FF)
                         .be16(0xFF00)
                         .be16(1)
                         .bytes;
  const auto image = decode_farbfeld(bytes);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 1u);
  EXPECT_EQ(image->layout, PixelLayout::Rgba16);
  EXPECT_EQ(samples16(image->data), (std::vector<std::uint16_t>{0x0102, 0xFFFF, 0, 0x8000, 0x1234, 0x00FF, 0xFF00, 1}));
}

TEST(DecodeFarbfeld, EmptyImageIsValid) {
  const auto image = decode_farbfeld(ByteBuilder{}.text("farbfeld").be32(0).be32(0).bytes);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 0u);
  EXPECT_TRUE(image->data.empty());
}

TEST(DecodeFarbfeld, Errors) {
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {ByteBuilder{}.text("farbfelt").be32(1).be32(1).zeros(8).bytes,
       "Format error decoding Farbfeld: missing \"farbfeld\" signature"},
      {ByteBuilder{}.text("farbfeld").be32(1).bytes, "Format error decoding Farbfeld: header is truncated"},
      {ByteBuilder{}.text("farbfeld").be32(2).be32(1).zeros(15).bytes,
       "Format error decoding Farbfeld: pixel data is truncated"},
      // Declared size over the bound fails before anything is allocated.
      {ByteBuilder{}.text("farbfeld").be32(60000).be32(60000).bytes, "Image is too large"},
      {ByteBuilder{}.text("farbfeld").be32(0xFFFFFFFF).be32(0xFFFFFFFF).bytes, "Image is too large"},
  };
  for (const auto& c : cases) {
    const auto result = decode_farbfeld(c.bytes);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message, c.message);
  }
}
