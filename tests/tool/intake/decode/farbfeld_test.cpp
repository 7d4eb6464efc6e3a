/*
 * Checks the Farbfeld decoder on files built in memory: an 8-byte signature, big-endian width and
 * height, then four big-endian 16-bit samples per pixel. The first tests compare a whole-image
 * decode with known samples, an empty image and exact error texts. The last one feeds generated
 * files, one of them cut short, to a helper that holds the streamed decode against the whole one.
 */
#include "whole_image.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_builder.hpp"
#include "streamed_checks.hpp"

using namespace hueloom;
using hueloom::testing::ByteBuilder;
using hueloom::testing::decode_whole;
using hueloom::testing::samples16;

namespace {

// A file of `width` x `height` pixels whose samples vary with their place,
// without its last `missing` bytes.
std::vector<std::uint8_t> farbfeld_file(std::uint32_t width, std::uint32_t height, std::size_t missing = 0) {
  ByteBuilder b;
  b.text("farbfeld").be32(width).be32(height);
  // The product wraps at 32 bits and its upper half becomes the sample: 0, 0x9E37 and 0x3C6E for
  // the first three. Neighbors differ, so a shifted or repeated row would show.
  for (std::uint32_t i = 0; i < width * height * 4; ++i) b.be16((i * 2654435761u) >> 16);
  // `missing` must not exceed the file's 16 + 8 * width * height bytes, or the subtraction would
  // wrap.
  b.bytes.resize(b.bytes.size() - missing);
  return b.bytes;
}

}  // namespace

// Pairs such as 0x00FF and 0xFF00 would trade values if the bytes were left in file order on a
// little-endian machine, so a missed swap cannot pass.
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
  const auto image = decode_whole(ImageFormat::Farbfeld, bytes);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 1u);
  EXPECT_EQ(image->layout, PixelLayout::Rgba16);
  EXPECT_EQ(samples16(image->data), (std::vector<std::uint16_t>{0x0102, 0xFFFF, 0, 0x8000, 0x1234, 0x00FF, 0xFF00, 1}));
}

// The 16-byte header alone is a complete file when both sides are 0: success with no data, not a
// truncation error.
TEST(DecodeFarbfeld, EmptyImageIsValid) {
  const auto image = decode_whole(ImageFormat::Farbfeld, ByteBuilder{}.text("farbfeld").be32(0).be32(0).bytes);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 0u);
  EXPECT_TRUE(image->data.empty());
}

TEST(DecodeFarbfeld, Errors) {
  // The truncated inputs stop just short: the header has 12 of its 16 bytes, and the 2x1 image has
  // 15 of the 16 bytes its pixels need.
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
    const auto result = decode_whole(ImageFormat::Farbfeld, c.bytes);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message, c.message);
  }
}

TEST(DecodeFarbfeldConcurrent, StreamedRowsAreTheWholeImage) {
  // The sizes cover a single row, a row count that leaves the last batch partly filled, many short
  // rows and none at all. The file that is one byte short lacks only the end of its last sample,
  // so the earlier rows are complete when the data runs out.
  const struct {
    const char* label;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"one row", farbfeld_file(41, 1)},
      {"rows in batches, the last partly filled", farbfeld_file(23, 37)},
      {"tall", farbfeld_file(2, 600)},
      {"no pixels", farbfeld_file(0, 0)},
      {"one byte short", farbfeld_file(23, 37, 1)},
  };
  for (const auto& c : cases) hueloom::testing::expect_streamed_as_whole(c.bytes, ImageFormat::Farbfeld, c.label);
}
