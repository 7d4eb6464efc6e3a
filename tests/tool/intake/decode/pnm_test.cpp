#include "main/intake/decode/pnm.hpp"

#include <gtest/gtest.h>

#include <string>

#include "byte_builder.hpp"

using namespace hueloom;
using hueloom::testing::ByteBuilder;
using hueloom::testing::samples16;

namespace {

DecodedImage decoded(const std::vector<std::uint8_t>& bytes) {
  auto result = decode_pnm(bytes);
  EXPECT_TRUE(result) << result.error().message;
  return result ? *result : DecodedImage{};
}

DecodedImage decoded(std::string_view text) {
  return decoded(ByteBuilder{}.text(text).bytes);
}

}  // namespace

TEST(DecodePnm, BitmapsStoreOneAsBlack) {
  const std::vector<std::uint8_t> expected{0, 255, 255, 255, 0, 0};
  // Plain pixels need no white space between them.
  const DecodedImage plain = decoded("P1\n# a comment\n3 2\n1 0 0\n011\n");
  EXPECT_EQ(plain.layout, PixelLayout::Gray8);
  EXPECT_EQ(plain.data, expected);
  // Raw rows are padded to whole bytes: 100xxxxx, 011xxxxx.
  EXPECT_EQ(decoded(ByteBuilder{}.text("P4 3 2\n").raw({0x9F, 0x60}).bytes).data, expected);
}

TEST(DecodePnm, MaxvalScalesToTheFullRange) {
  // 8-bit output: v * 255 / maxval, rounded to nearest.
  EXPECT_EQ(decoded("P2 4 1 15\n0 15 7 8\n").data, (std::vector<std::uint8_t>{0, 255, 119, 136}));
  EXPECT_EQ(decoded(ByteBuilder{}.text("P5 2 1 100\n").raw({50, 100}).bytes).data,
            (std::vector<std::uint8_t>{128, 255}));
  // maxval over 255: two bytes a sample, scaled to 16 bits.
  const DecodedImage wide = decoded(ByteBuilder{}.text("P5 3 1 1000\n").be16(0).be16(500).be16(1000).bytes);
  EXPECT_EQ(wide.layout, PixelLayout::Gray16);
  EXPECT_EQ(samples16(wide.data), (std::vector<std::uint16_t>{0, 32768, 65535}));
  const DecodedImage plain16 = decoded("P3 1 1 65535\n258 65535 1\n");
  EXPECT_EQ(plain16.layout, PixelLayout::Rgb16);
  EXPECT_EQ(samples16(plain16.data), (std::vector<std::uint16_t>{258, 65535, 1}));
}

TEST(DecodePnm, PamTupleTypes) {
  const struct {
    const char* tuple;
    int depth;
    PixelLayout layout;
  } cases[] = {
      {"GRAYSCALE", 1, PixelLayout::Gray8},
      {"GRAYSCALE_ALPHA", 2, PixelLayout::GrayAlpha8},
      {"RGB", 3, PixelLayout::Rgb8},
      {"RGB_ALPHA", 4, PixelLayout::Rgba8},
  };
  for (const auto& c : cases) {
    const std::string header =
        "P7\nWIDTH 1\nHEIGHT 2\nDEPTH " + std::to_string(c.depth) + "\nMAXVAL 255\nTUPLTYPE " + c.tuple + "\nENDHDR\n";
    auto bytes = ByteBuilder{}.text(header).zeros(2 * c.depth).bytes;
    bytes.back() = 7;
    const DecodedImage image = decoded(bytes);
    EXPECT_EQ(image.layout, c.layout) << c.tuple;
    EXPECT_EQ(image.data.size(), 2u * c.depth) << c.tuple;
    EXPECT_EQ(image.data.back(), 7) << c.tuple;
  }
  // BLACKANDWHITE stores 0 for black and 1 for white, unlike PBM.
  EXPECT_EQ(decoded(ByteBuilder{}
                        .text("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n")
                        .raw({0, 1})
                        .bytes)
                .data,
            (std::vector<std::uint8_t>{0, 255}));
}

TEST(DecodePnm, Pam16BitSamplesAreBigEndian) {
  const DecodedImage image =
      decoded(ByteBuilder{}
                  .text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n")
                  .be16(0x1234)
                  .be16(0xFF00)
                  .be16(0x00FF)
                  .be16(0x8001)
                  .bytes);
  EXPECT_EQ(image.layout, PixelLayout::Rgba16);
  EXPECT_EQ(samples16(image.data), (std::vector<std::uint16_t>{0x1234, 0xFF00, 0x00FF, 0x8001}));
}

TEST(DecodePnm, Errors) {
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {ByteBuilder{}.text("P8 1 1 255\n").zeros(1).bytes, "Format error decoding Pnm: missing P1-P7 magic number"},
      {ByteBuilder{}.text("P5-1 1 255\n").bytes,
       "Format error decoding Pnm: magic number is not followed by white space"},
      {ByteBuilder{}.text("P5 -1 1 255\n").bytes, "Format error decoding Pnm: expected a number for width"},
      {ByteBuilder{}.text("P5 99999999999 1 255\n").bytes, "Format error decoding Pnm: width is out of range"},
      {ByteBuilder{}.text("P5 0 1 255\n").bytes, "Format error decoding Pnm: image has a zero side"},
      {ByteBuilder{}.text("P5 1 1 0\n").zeros(1).bytes, "Format error decoding Pnm: maxval is not in 1..65535"},
      {ByteBuilder{}.text("P5 1 1 70000\n").zeros(2).bytes, "Format error decoding Pnm: maxval is not in 1..65535"},
      {ByteBuilder{}.text("P5 2 2 255\n").zeros(3).bytes, "Format error decoding Pnm: pixel data is truncated"},
      {ByteBuilder{}.text("P4 9 2\n").zeros(3).bytes, "Format error decoding Pnm: pixel data is truncated"},
      {ByteBuilder{}.text("P2 2 1 10\n5 11\n").bytes, "Format error decoding Pnm: sample exceeds maxval"},
      {ByteBuilder{}.text("P1 2 1\n0 2\n").bytes, "Format error decoding Pnm: bitmap pixel is not 0 or 1"},
      {ByteBuilder{}.text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n").bytes,
       "Format error decoding Pnm: header has no ENDHDR line"},
      {ByteBuilder{}.text("P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nENDHDR\n").zeros(1).bytes,
       "Format error decoding Pnm: header lacks WIDTH, HEIGHT, DEPTH or MAXVAL"},
      {ByteBuilder{}.text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n").zeros(3).bytes,
       "Format error decoding Pnm: DEPTH does not match TUPLTYPE"},
      {ByteBuilder{}.text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n").zeros(4).bytes,
       "The decoder for Pnm does not support this PAM tuple type"},
      // Declared size over the bound fails before the data is looked at.
      {ByteBuilder{}.text("P6 60000 60000 65535\n").bytes, "Image is too large"},
  };
  for (const auto& c : cases) {
    const auto result = decode_pnm(c.bytes);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message, c.message);
  }
}
