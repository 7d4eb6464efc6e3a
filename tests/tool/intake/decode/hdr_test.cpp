#include "whole_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "byte_builder.hpp"
#include "streamed_checks.hpp"

using namespace hueloom;
using hueloom::testing::ByteBuilder;
using hueloom::testing::cut;
using hueloom::testing::decode_whole;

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

// Component `c` (3 is the exponent) of pixel `x` of scan line `line`, of
// `width` pixels: two runs of one value each, then literals, so that a line
// out of place or a pixel misplaced changes the image.
std::uint8_t component(std::uint32_t x, std::uint32_t line, std::uint32_t width, int c) {
  if (c == 3) return line % 5 == 4 ? 0 : static_cast<std::uint8_t>(127 + line % 3);
  const std::uint32_t k = static_cast<std::uint32_t>(c);
  if (x + 64 < width) return static_cast<std::uint8_t>(line * 37 + k * 91 + (2 * x < width ? 0 : 50));
  return static_cast<std::uint8_t>(x * 13 + line * 7 + k * 53);
}

// `values` run-length coded: runs of three or more equal values, up to
// 127 at a time, and literals, up to 128 at a time.
void add_coded_component(ByteBuilder& b, const std::vector<std::uint8_t>& values) {
  std::size_t x = 0;
  while (x < values.size()) {
    std::size_t same = 1;
    while (x + same < values.size() && same < 127 && values[x + same] == values[x]) ++same;
    if (same >= 3) {
      b.raw({static_cast<std::uint8_t>(128 + same), values[x]});
      x += same;
      continue;
    }
    const std::size_t length = std::min<std::size_t>(values.size() - x, 128);
    b.raw({static_cast<std::uint8_t>(length)});
    for (std::size_t i = 0; i < length; ++i) b.raw({values[x + i]});
    x += length;
  }
}

// Scan line `line` of `width` pixels, flat or run-length coded.
void add_scanline(ByteBuilder& b, std::uint32_t width, std::uint32_t line, bool coded) {
  if (!coded) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) b.raw({component(x, line, width, c)});
    }
    return;
  }
  b.raw({2, 2, static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width)});
  for (int c = 0; c < 4; ++c) {
    std::vector<std::uint8_t> values(width);
    for (std::uint32_t x = 0; x < width; ++x) values[x] = component(x, line, width, c);
    add_coded_component(b, values);
  }
}

// How the scan lines of a test file run and are written.
struct Lines {
  std::uint32_t width = 8, height = 1;
  bool coded = false;
  bool bottom_up = false;      // "+Y", and the lines written last first, so the image is the same
  bool right_to_left = false;  // "-X"
  bool bad_last = false;       // the last scan line has a literal of length 0
};

// A file of scan lines `lines`.
std::vector<std::uint8_t> hdr_file(const Lines& lines) {
  ByteBuilder b = hdr_header(std::string(lines.bottom_up ? "+Y " : "-Y ") + std::to_string(lines.height) +
                             (lines.right_to_left ? " -X " : " +X ") + std::to_string(lines.width));
  for (std::uint32_t i = 0; i < lines.height; ++i) {
    if (lines.bad_last && i + 1 == lines.height) {
      b.raw({2, 2, static_cast<std::uint8_t>(lines.width >> 8), static_cast<std::uint8_t>(lines.width), 0, 1});
      b.zeros(8);
      break;
    }
    add_scanline(b, lines.width, lines.bottom_up ? lines.height - 1 - i : i, lines.coded);
  }
  return b.bytes;
}

// `image` with each row mirrored.
DecodedImage mirrored(DecodedImage image) {
  for (std::uint32_t y = 0; y < image.height; ++y) {
    std::uint8_t* row = image.data.data() + std::size_t{y} * image.width * 3;
    for (std::uint32_t x = 0; x < image.width / 2; ++x)
      std::swap_ranges(row + x * 3, row + x * 3 + 3, row + (image.width - 1 - x) * 3);
  }
  return image;
}

}  // namespace

TEST(DecodeHdr, LinearConversionTo8Bits) {
  // m * 2^(e - 136): 128 at e = 129 is 1.0; 64 is 0.5 (127.5 rounds up);
  // 255 is over 1 and clamps; e = 0 is black; 16 is 0.125 (31.875).
  const auto image =
      decode_whole(ImageFormat::Hdr, hdr_header("-Y 1 +X 3").raw({128, 64, 255, 129, 9, 9, 9, 0, 16, 1, 0, 129}).bytes);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->layout, PixelLayout::Rgb8);
  EXPECT_EQ(image->data, (std::vector<std::uint8_t>{255, 128, 255, 0, 0, 0, 32, 2, 0}));
}

TEST(DecodeHdr, RunLengthScanLinesAndOrientation) {
  ByteBuilder coded = hdr_header("-Y      2  +X 8");
  add_coded_line(add_coded_line(coded, 128, 0, 0, 129), 0, 128, 0, 129);
  const auto image = decode_whole(ImageFormat::Hdr, coded.bytes);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 8u);
  EXPECT_EQ(image->data[0], 255);          // top row red
  EXPECT_EQ(image->data[8 * 3 + 1], 255);  // bottom row green
  // "+Y": the first scan line is the bottom row.
  const auto flipped =
      decode_whole(ImageFormat::Hdr, hdr_header("+Y 2 +X 1").raw({128, 0, 0, 129, 0, 128, 0, 129}).bytes);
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
    const auto result = decode_whole(ImageFormat::Hdr, c.bytes);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message, c.message);
  }
}

TEST(DecodeHdr, OrientationsAreTheSameImage) {
  // Scan lines from the bottom up are read in blocks of rows: an image of
  // more than 8 MiB has several, the last partly filled.
  for (const Lines size : {Lines{.width = 5, .height = 37}, Lines{.width = 2048, .height = 1500, .coded = true}}) {
    const auto top_down = decode_whole(ImageFormat::Hdr, hdr_file(size));
    ASSERT_TRUE(top_down) << top_down.error().message;
    for (const bool bottom_up : {false, true}) {
      for (const bool right_to_left : {false, true}) {
        if (!bottom_up && !right_to_left) continue;
        Lines lines = size;
        lines.bottom_up = bottom_up;
        lines.right_to_left = right_to_left;
        const auto image = decode_whole(ImageFormat::Hdr, hdr_file(lines));
        ASSERT_TRUE(image) << image.error().message;
        const DecodedImage expected = right_to_left ? mirrored(*top_down) : *top_down;
        EXPECT_TRUE(image->data == expected.data)
            << size.width << " bottom up " << bottom_up << " right to left " << right_to_left;
      }
    }
  }
}

TEST(DecodeHdrConcurrent, StreamedRowsAreTheWholeImage) {
  const struct {
    const char* label;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"flat, narrow", hdr_file({.width = 5, .height = 37})},
      {"flat", hdr_file({.width = 40, .height = 30})},
      {"flat, bottom up, right to left",
       hdr_file({.width = 40, .height = 33, .bottom_up = true, .right_to_left = true})},
      {"coded", hdr_file({.width = 300, .height = 41, .coded = true})},
      {"coded, bottom up", hdr_file({.width = 300, .height = 41, .coded = true, .bottom_up = true})},
      {"coded, bottom up, in blocks", hdr_file({.width = 2048, .height = 1500, .coded = true, .bottom_up = true})},
      // Data errors after some rows have gone on, or found before the
      // first row of an image from the bottom up; data too short for the
      // smallest scan lines fails before any row.
      {"coded, cut short", cut(hdr_file({.width = 300, .height = 41, .coded = true}), 2000)},
      {"coded, bad last line", hdr_file({.width = 300, .height = 41, .coded = true, .bad_last = true})},
      {"coded, bottom up, bad last line",
       hdr_file({.width = 300, .height = 41, .coded = true, .bottom_up = true, .bad_last = true})},
      {"flat, one byte short", cut(hdr_file({.width = 40, .height = 30}), 1)},
  };
  for (const auto& c : cases) hueloom::testing::expect_streamed_as_whole(c.bytes, ImageFormat::Hdr, c.label);
}
