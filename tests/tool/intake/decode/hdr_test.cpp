#include "main/intake/decode/hdr.hpp"

#include <gtest/gtest.h>

#include <string>

#include "byte_builder.hpp"

using namespace hueloom;
using hueloom::testing::ByteBuilder;

namespace {

ByteBuilder hdr_header(const std::string& resolution) {
  ByteBuilder b;
  b.text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n" + resolution + "\n");
  return b;
}

// A run-length coded scan line of eight equal pixels.
ByteBuilder& add_coded_line(ByteBuilder& b, std::uint8_t r, std::uint8_t g, std::uint8_t bl, std::uint8_t e) {
  return b.raw({2, 2, 0, 8, 0x88, r, 0x88, g, 0x88, bl, 0x88, e});
}

}  // namespace

TEST(DecodeHdr, LinearConversionTo8Bits) {
  // m * 2^(e - 136): 128 at e = 129 is 1.0; 64 is 0.5 (127.5 rounds up);
  // 255 is over 1 and clamps; e = 0 is black; 16 is 0.125 (31.875).
  const auto image = decode_hdr(hdr_header("-Y 1 +X 3").raw({128, 64, 255, 129, 9, 9, 9, 0, 16, 1, 0, 129}).bytes);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->layout, PixelLayout::Rgb8);
  EXPECT_EQ(image->data, (std::vector<std::uint8_t>{255, 128, 255, 0, 0, 0, 32, 2, 0}));
}

TEST(DecodeHdr, RunLengthScanLinesAndOrientation) {
  ByteBuilder coded = hdr_header("-Y      2  +X 8");
  add_coded_line(add_coded_line(coded, 128, 0, 0, 129), 0, 128, 0, 129);
  const auto image = decode_hdr(coded.bytes);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 8u);
  EXPECT_EQ(image->data[0], 255);          // top row red
  EXPECT_EQ(image->data[8 * 3 + 1], 255);  // bottom row green
  // "+Y": the first scan line is the bottom row.
  const auto flipped = decode_hdr(hdr_header("+Y 2 +X 1").raw({128, 0, 0, 129, 0, 128, 0, 129}).bytes);
  ASSERT_TRUE(flipped) << flipped.error().message;
  EXPECT_EQ(flipped->data, (std::vector<std::uint8_t>{0, 255, 0, 255, 0, 0}));
}

TEST(DecodeHdr, Errors) {
  ByteBuilder cut = hdr_header("-Y 1 +X 8");
  cut.raw({2, 2, 0, 8, 0x88, 1, 0x88, 2});  // two of four components
  ByteBuilder overlong = hdr_header("-Y 1 +X 8");
  overlong.raw({2, 2, 0, 8, 0x8A, 1}).zeros(8);  // a run of 10 in a line of 8
  ByteBuilder zero_run = hdr_header("-Y 1 +X 8");
  zero_run.raw({2, 2, 0, 8, 0x80, 1}).zeros(8);
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {cut.bytes, "Format error decoding Hdr: pixel data is truncated"},
      {overlong.bytes, "Format error decoding Hdr: run-length data is invalid"},
      {zero_run.bytes, "Format error decoding Hdr: run-length data is invalid"},
      {hdr_header("-Y 2 +X 1").zeros(4).bytes, "Format error decoding Hdr: pixel data is truncated"},
      {hdr_header("-Y 1 +X 9").raw({2, 2, 0, 8}).zeros(12).bytes,
       "Format error decoding Hdr: scan line length does not match the width"},
      {ByteBuilder{}.text("#?PICTURE\n\n-Y 1 +X 1\n").zeros(4).bytes,
       "Format error decoding Hdr: missing \"#?RADIANCE\" signature"},
      {ByteBuilder{}.text("#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 1 +X 1\n").zeros(4).bytes,
       "The decoder for Hdr does not support this pixel format"},
      {ByteBuilder{}.text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n").bytes,
       "Format error decoding Hdr: header is truncated"},
      {hdr_header("-Y 8 +Z 8").bytes, "Format error decoding Hdr: resolution line is invalid or unsupported"},
      {hdr_header("+X 8 -Y 8").bytes, "Format error decoding Hdr: resolution line is invalid or unsupported"},
      {hdr_header("-Y 0 +X 8").bytes, "Format error decoding Hdr: resolution line is invalid or unsupported"},
      // Declared size over the bound fails before anything is allocated.
      {hdr_header("-Y 60000 +X 60000").bytes, "Image is too large"},
  };
  for (const auto& c : cases) {
    const auto result = decode_hdr(c.bytes);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message, c.message);
  }
}
