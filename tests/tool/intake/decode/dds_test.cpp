/*
 * Builds small Dds files in memory and checks the pixels, layouts and error texts they decode to.
 * A header function writes the fields, the test appends block or pixel bytes, and the finished
 * vector goes to decode_whole, by way of decoded where success is expected. The memory budget test
 * uses the streamed path instead. Expected values follow from the few bytes in each case, so a
 * changed header, mask or block needs its result worked out again.
 */
#include "whole_image.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "byte_builder.hpp"
#include "streamed_checks.hpp"

using namespace hueloom;
using hueloom::testing::ByteBuilder;
using hueloom::testing::decode_whole;

namespace {

constexpr std::uint32_t fourcc_flag = 0x4, rgb_flag = 0x40, alpha_flag = 0x1, luminance_flag = 0x20000;
// The length is given because a view made from the bare literal would end at the first zero byte.
// The code would then add no bytes, and every later header field would sit four bytes too early.
constexpr std::string_view no_four_cc{"\0\0\0\0", 4};

// "DDS ", the 124-byte header and its pixel format.
ByteBuilder dds_header(std::uint32_t width, std::uint32_t height, std::uint32_t pf_flags, std::string_view four_cc,
                       std::uint32_t bits = 0, std::array<std::uint32_t, 4> masks = {}) {
  ByteBuilder b;
  // Height comes before width. The 3x1 case below depends on it: swapped, it would read the first
  // column of the block instead of the first row. After the signature the fields add up to 124
  // bytes: 28 and 44 here, 32 of pixel format, then 20.
  b.text("DDS ").le32(124).le32(0x1007).le32(height).le32(width).le32(0).le32(0).le32(1).zeros(44);
  b.le32(32).le32(pf_flags).text(four_cc).le32(bits);
  for (std::uint32_t mask : masks) b.le32(mask);
  b.le32(0x1000).zeros(16);
  return b;
}

ByteBuilder dx10_header(std::uint32_t width, std::uint32_t height, std::uint32_t dxgi, std::uint32_t dimension = 3) {
  ByteBuilder b = dds_header(width, height, fourcc_flag, "DX10");
  // Five more words, 20 bytes, follow the plain header, so pixel data appended by a test starts at
  // byte 148.
  b.le32(dxgi).le32(dimension).le32(0).le32(1).le32(0);
  return b;
}

DecodedImage decoded(const std::vector<std::uint8_t>& bytes) {
  auto result = decode_whole(ImageFormat::Dds, bytes);
  // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void. The
  // message is read only when the check fails, which is when the result holds an error.
  EXPECT_TRUE(result) << result.error().message;
  return result ? *result : DecodedImage{};
}

}  // namespace

TEST(DecodeDds, Bc4InterpolatesBetweenEndPoints) {
  // Indices of the first row: 0, 1, 2, 7; the rest 0.
  const DecodedImage eight =
      decoded(dds_header(4, 4, fourcc_flag, "ATI1").raw({200, 100, 0x88, 0x0E, 0, 0, 0, 0}).bytes);
  // Index 2 gives (6 * 200 + 100) / 7 = 185.7, rounded to 186; index 7 gives (200 + 6 * 100) / 7 =
  // 114.3, rounded to 114.
  EXPECT_EQ(eight.layout, PixelLayout::Gray8);
  EXPECT_EQ(std::vector<std::uint8_t>(eight.data.begin(), eight.data.begin() + 5),
            (std::vector<std::uint8_t>{200, 100, 186, 114, 200}));
  // First end point not above the second: six values, then 0 and 255.
  // Indices 2, 6, 7.
  const DecodedImage six = decoded(dds_header(3, 1, fourcc_flag, "BC4U").raw({50, 150, 0xF2, 0x01, 0, 0, 0, 0}).bytes);
  // Index 2 gives (4 * 50 + 150) / 5 = 70.
  EXPECT_EQ(six.data, (std::vector<std::uint8_t>{70, 0, 255}));
}

TEST(DecodeDds, Bc5GivesRedAndGreen) {
  // Two single-channel blocks in a row, red first. All indices are 0, so each channel takes its
  // first end point, 10 and 20, and blue is filled with 0.
  const DecodedImage image =
      decoded(dx10_header(1, 1, 83).raw({10, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0}).bytes);
  EXPECT_EQ(image.layout, PixelLayout::Rgb8);
  EXPECT_EQ(image.data, (std::vector<std::uint8_t>{10, 20, 0}));
}

TEST(DecodeDds, Bc1ThroughLibsquish) {
  // Color 0 pure red (5-6-5), every index 0; 3x2 uses part of one block.
  const DecodedImage image =
      decoded(dds_header(3, 2, fourcc_flag, "DXT1").raw({0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}).bytes);
  EXPECT_EQ(image.layout, PixelLayout::Rgba8);
  // 3 x 2 pixels of 4 bytes: the rest of the 4x4 block must not reach the output. The loop below
  // indexes up to this size, so a mismatch has to stop the test here.
  ASSERT_EQ(image.data.size(), 24u);
  for (std::size_t i = 0; i < 24; i += 4) {
    EXPECT_EQ(std::vector<std::uint8_t>(image.data.begin() + i, image.data.begin() + i + 4),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
  }
}

TEST(DecodeDds, UncompressedLayoutsByMask) {
  // Masks apply to the little-endian pixel value: bytes 1, 2, 3 read as 0x030201, so red is 3.
  EXPECT_EQ(decoded(dds_header(1, 1, rgb_flag, no_four_cc, 24, {0xFF0000, 0xFF00, 0xFF, 0}).raw({1, 2, 3}).bytes).data,
            (std::vector<std::uint8_t>{3, 2, 1}));
  const DecodedImage rgba = decoded(
      dds_header(1, 1, rgb_flag | alpha_flag, no_four_cc, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}).le16(0xF10F).bytes);
  EXPECT_EQ(rgba.layout, PixelLayout::Rgba8);
  // 0xF10F splits into alpha F, red 1, green 0 and blue F. Four-bit values are scaled by 255 / 15
  // = 17, giving red 17 and full blue and alpha.
  EXPECT_EQ(rgba.data, (std::vector<std::uint8_t>{17, 0, 255, 255}));
  const DecodedImage gray_alpha =
      decoded(dds_header(1, 1, luminance_flag | alpha_flag, no_four_cc, 16, {0xFF, 0, 0, 0xFF00}).raw({7, 9}).bytes);
  EXPECT_EQ(gray_alpha.layout, PixelLayout::GrayAlpha8);
  EXPECT_EQ(gray_alpha.data, (std::vector<std::uint8_t>{7, 9}));
  EXPECT_EQ(decoded(dx10_header(1, 1, 87).raw({1, 2, 3, 4}).bytes).data, (std::vector<std::uint8_t>{3, 2, 1, 4}));
}

TEST(DecodeDds, HeldFrameMustFitTheMemoryBudget) {
  // 7300 x 7300 DXT1 blocks: 27 MB of data decode to 213 MB of RGBA.
  const auto fits = dds_header(4, 4, fourcc_flag, "DXT1").zeros(8).bytes;
  // All 1825 x 1825 blocks of 8 bytes are present, so the refusal can't be due to truncated data.
  const auto over = dds_header(7300, 7300, fourcc_flag, "DXT1").zeros(1825 * 1825 * 8).bytes;
  EXPECT_EQ(hueloom::testing::streamed_error(fits, ImageFormat::Dds), "");
  EXPECT_EQ(hueloom::testing::streamed_error(over, ImageFormat::Dds, hueloom::testing::held_frame_limits),
            "Image is too large");
}

TEST(DecodeDds, Errors) {
  // Each case is meant to break one thing. The DXT5 block is one byte short of its 16, the DX10
  // extension has 4 of its 20 bytes, and the red mask 0xFF0000 lies wholly outside a 16-bit pixel.
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {ByteBuilder{}.text("SSD ").zeros(124).bytes, "Format error decoding Dds: missing \"DDS \" signature"},
      {ByteBuilder{}.text("DDS ").le32(124).bytes, "Format error decoding Dds: header is truncated"},
      {dds_header(4, 4, fourcc_flag, "DXT5").zeros(15).bytes, "Format error decoding Dds: pixel data is truncated"},
      {dds_header(4, 4, fourcc_flag, "DX10").zeros(4).bytes, "Format error decoding Dds: DX10 header is truncated"},
      {dx10_header(4, 4, 71, 5).zeros(8).bytes, "Format error decoding Dds: resource dimension is invalid"},
      {dx10_header(4, 4, 98).zeros(16).bytes, "The decoder for Dds does not support this DXGI format"},
      {dds_header(4, 4, fourcc_flag, "ETC1").zeros(8).bytes,
       "The decoder for Dds does not support this compression code"},
      {dds_header(1, 1, 0x20, no_four_cc, 8).zeros(1).bytes, "The decoder for Dds does not support palette images"},
      {dds_header(1, 1, 0x8, no_four_cc).zeros(4).bytes, "Format error decoding Dds: pixel format flags are invalid"},
      {dds_header(1, 1, rgb_flag, no_four_cc, 24).zeros(3).bytes,
       "Format error decoding Dds: pixel format has no color masks"},
      {dds_header(1, 1, rgb_flag, no_four_cc, 16, {0xFF0000, 0xFF00, 0xFF, 0}).zeros(2).bytes,
       "Format error decoding Dds: channel mask is invalid"},
      // Declared size over the bound fails before the data is looked at.
      {dds_header(60000, 60000, fourcc_flag, "DXT1").bytes, "Image is too large"},
  };
  for (const auto& c : cases) {
    const auto result = decode_whole(ImageFormat::Dds, c.bytes);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message, c.message);
  }
}
