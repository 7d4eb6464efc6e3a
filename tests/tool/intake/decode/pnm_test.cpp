#include "whole_image.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_builder.hpp"
#include "streamed_checks.hpp"

using namespace hueloom;
using hueloom::testing::ByteBuilder;
using hueloom::testing::cut;
using hueloom::testing::decode_whole;
using hueloom::testing::samples16;

namespace {

DecodedImage decoded(const std::vector<std::uint8_t>& bytes) {
  auto result = decode_whole(ImageFormat::Pnm, bytes);
  EXPECT_TRUE(result) << result.error().message;
  return result ? *result : DecodedImage{};
}

DecodedImage decoded(std::string_view text) {
  return decoded(ByteBuilder{}.text(text).bytes);
}

// A raster of `count` samples up to `maxval` that vary with their place,
// so that a row out of place or a sample misread changes the image.
std::vector<std::uint32_t> raster(std::size_t count, std::uint32_t maxval) {
  std::vector<std::uint32_t> values(count);
  for (std::size_t i = 0; i < count; ++i)
    values[i] = static_cast<std::uint32_t>((i * 2654435761u) >> 11) % (maxval + 1);
  return values;
}

// `values` as decimal text, one row of `row_samples` a line with a
// comment line after every fifth row.
std::string plain_text(const std::vector<std::uint32_t>& values, std::size_t row_samples) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    text += std::to_string(values[i]);
    text += (i + 1) % row_samples != 0 ? " " : (i + 1) % (5 * row_samples) != 0 ? "\n" : "\n# between rows\n";
  }
  return text;
}

// `values` as raw samples: one byte each, or two big-endian ones when
// `maxval` is over 255.
ByteBuilder& raw_samples(ByteBuilder& b, const std::vector<std::uint32_t>& values, std::uint32_t maxval) {
  for (const std::uint32_t v : values) {
    if (maxval > 255) {
      b.be16(v);
    } else {
      b.raw({static_cast<std::uint8_t>(v)});
    }
  }
  return b;
}

// A bitmap of `width` x `height` pixels: plain, each pixel "1" (black) or
// "0" with or without white space after it and `last` the last one; or
// raw, rows padded to whole bytes.
std::vector<std::uint8_t> bitmap(bool plain, std::uint32_t width, std::uint32_t height, char last = 0) {
  const std::vector<std::uint32_t> bits = raster(std::size_t{width} * height, 1);
  ByteBuilder b;
  b.text(std::string(plain ? "P1" : "P4") + "\n# a bitmap\n" + std::to_string(width) + " " + std::to_string(height) +
         "\n");
  if (plain) {
    std::string text;
    for (const std::uint32_t bit : bits) text += bit == 1 ? "1" : "0 ";
    if (last != 0) {
      while (text.back() == ' ') text.pop_back();
      text.back() = last;
    }
    return b.text(text).bytes;
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; x += 8) {
      std::uint8_t byte = 0;
      for (std::uint32_t k = 0; k < 8 && x + k < width; ++k) byte |= bits[y * width + x + k] << (7 - k);
      b.raw({byte});
    }
  }
  return b.bytes;
}

// What a P2, P3, P5, P6 or P7 file holds.
struct Samples {
  bool plain = false;
  std::uint32_t depth = 1;
  std::uint32_t width = 1, height = 1, maxval = 255;
  bool last_over_maxval = false;  // the last sample is maxval + 1
};

// The header for `s`: PAM's with a `tuple` type, or else that of the
// classic forms, with comments in it.
std::string header_of(const Samples& s, const std::string& tuple) {
  if (tuple.empty()) {
    const char kind = static_cast<char>('0' + (s.plain ? 0 : 3) + (s.depth == 1 ? 2 : 3));
    return std::string("P") + kind + "\n# made for a test\n" + std::to_string(s.width) + " " +
           std::to_string(s.height) + "\n# maxval next\n" + std::to_string(s.maxval) + "\n";
  }
  return "P7\nWIDTH " + std::to_string(s.width) + "\nHEIGHT " + std::to_string(s.height) + "\nDEPTH " +
         std::to_string(s.depth) + "\nMAXVAL " + std::to_string(s.maxval) + "\nTUPLTYPE " + tuple + "\nENDHDR\n";
}

// A file of the samples `s`, as PAM when `tuple` is given.
std::vector<std::uint8_t> samples_file(const Samples& s, const std::string& tuple = "") {
  const std::size_t row_samples = std::size_t{s.width} * s.depth;
  std::vector<std::uint32_t> values = raster(row_samples * s.height, s.maxval);
  if (s.last_over_maxval) values.back() = s.maxval + 1;
  ByteBuilder b;
  b.text(header_of(s, tuple));
  if (s.plain) return b.text(plain_text(values, row_samples)).bytes;
  return raw_samples(b, values, s.maxval).bytes;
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
    const auto result = decode_whole(ImageFormat::Pnm, c.bytes);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message, c.message);
  }
}

TEST(DecodePnmConcurrent, StreamedRowsAreTheWholeImage) {
  // Sizes with a last batch of rows partly filled, and rows of a width
  // that is not a whole number of bitmap bytes.
  const struct {
    const char* label;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"plain bitmap", bitmap(true, 13, 37)},
      {"raw bitmap", bitmap(false, 29, 41)},
      {"plain graymap, maxval 255", samples_file({.plain = true, .width = 31, .height = 37})},
      {"plain pixmap, odd maxval", samples_file({.plain = true, .depth = 3, .width = 23, .height = 35, .maxval = 101})},
      {"plain pixmap, maxval 65535",
       samples_file({.plain = true, .depth = 3, .width = 19, .height = 33, .maxval = 65535})},
      {"raw graymap, odd maxval", samples_file({.width = 40, .height = 50, .maxval = 7})},
      {"raw graymap, 16 bits, odd maxval", samples_file({.width = 33, .height = 21, .maxval = 1001})},
      {"raw pixmap, maxval 255", samples_file({.depth = 3, .width = 45, .height = 38})},
      {"raw pixmap, maxval 65535", samples_file({.depth = 3, .width = 17, .height = 40, .maxval = 65535})},
      {"tall raw graymap", samples_file({.width = 3, .height = 700})},
      {"pam blackandwhite", samples_file({.width = 21, .height = 19, .maxval = 1}, "BLACKANDWHITE")},
      {"pam grayscale_alpha", samples_file({.depth = 2, .width = 20, .height = 39, .maxval = 200}, "GRAYSCALE_ALPHA")},
      {"pam rgb, 16 bits", samples_file({.depth = 3, .width = 18, .height = 36, .maxval = 4095}, "RGB")},
      {"pam rgb_alpha", samples_file({.depth = 4, .width = 35, .height = 17}, "RGB_ALPHA")},
      {"pam rgb_alpha, 16 bits", samples_file({.depth = 4, .width = 16, .height = 34, .maxval = 65535}, "RGB_ALPHA")},
      // Data errors after some rows have gone on, and short raw data,
      // which fails before any row.
      {"plain data cut short", cut(samples_file({.plain = true, .width = 31, .height = 37}), 1500)},
      {"plain sample over maxval in the last row",
       samples_file({.plain = true, .depth = 3, .width = 23, .height = 35, .maxval = 101, .last_over_maxval = true})},
      {"plain bitmap pixel not 0 or 1", bitmap(true, 13, 37, '2')},
      {"raw sample over maxval in the last row",
       samples_file({.width = 33, .height = 21, .maxval = 1001, .last_over_maxval = true})},
      {"raw data one byte short", cut(samples_file({.depth = 3, .width = 45, .height = 38}), 1)},
      {"raw bitmap cut short", cut(bitmap(false, 29, 41), 80)},
  };
  for (const auto& c : cases) hueloom::testing::expect_streamed_as_whole(c.bytes, ImageFormat::Pnm, c.label);
}
