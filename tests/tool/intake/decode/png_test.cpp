// The Png decoder on small files built here: sample depth and order, the
// layouts libpng's transforms produce, and the size guard; and Adam7 data
// of the corpus against its non-interlaced twin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corpus.hpp"
#include "decoder_checks.hpp"
#include "whole_image.hpp"

using namespace hueloom;
using hueloom::testing::decode_whole;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t crc32(const Bytes& bytes, std::size_t from) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(Bytes& out, const char* type, const Bytes& body) {
  put32(out, static_cast<std::uint32_t>(body.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  put32(out, crc32(out, start));
}

// A PNG with one IDAT holding `scanlines` (filter bytes included) as a
// single stored deflate block.
Bytes png_file(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t color_type,
               const Bytes& scanlines) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr.insert(ihdr.end(), {depth, color_type, 0, 0, 0});
  put_chunk(out, "IHDR", ihdr);

  Bytes zlib = {0x78, 0x01, 0x01};
  const auto n = static_cast<std::uint16_t>(scanlines.size());
  zlib.insert(zlib.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                           static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)});
  zlib.insert(zlib.end(), scanlines.begin(), scanlines.end());
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : scanlines) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put32(zlib, (b << 16) | a);
  put_chunk(out, "IDAT", zlib);
  put_chunk(out, "IEND", {});
  return out;
}

TEST(DecodePng, SixteenBitSamplesKeptInHostOrder) {
  // One row of two 16-bit gray pixels: 0x12FF and 0x00FE.
  const auto image = decode_whole(ImageFormat::Png, png_file(2, 1, 16, 0, {0, 0x12, 0xFF, 0x00, 0xFE}));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->layout, PixelLayout::Gray16);
  EXPECT_EQ(hueloom::testing::sample16(*image, 0), 0x12FF);
  EXPECT_EQ(hueloom::testing::sample16(*image, 1), 0x00FE);

  // Three RGB pixels: nine samples, eight of them swapped four at a time,
  // the last one alone.
  Bytes scanline = {0};
  for (std::uint16_t i = 0; i < 9; ++i) scanline.insert(scanline.end(), {static_cast<std::uint8_t>(i + 1), 0xA0});
  const auto rgb = decode_whole(ImageFormat::Png, png_file(3, 1, 16, 2, scanline));
  ASSERT_TRUE(rgb) << rgb.error().message;
  EXPECT_EQ(rgb->layout, PixelLayout::Rgb16);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(hueloom::testing::sample16(*rgb, i), ((i + 1) << 8) | 0xA0) << i;
}

TEST(DecodePng, LowBitDepthGrayExpandsToFullRange) {
  // 1-bit gray, pixels 1 0 1.
  const auto image = decode_whole(ImageFormat::Png, png_file(3, 1, 1, 0, {0, 0b1010'0000}));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->layout, PixelLayout::Gray8);
  EXPECT_EQ(image->data, (Bytes{255, 0, 255}));
}

TEST(DecodePng, LayoutPerColourType) {
  hueloom::testing::expect_layouts(ImageFormat::Png,
                                   {
                                       {"png/valid/basn3p08.png", PixelLayout::Rgb8},        // palette
                                       {"png/valid/tbbn3p08.png", PixelLayout::Rgba8},       // palette + tRNS
                                       {"png/valid/tbbn0g04.png", PixelLayout::GrayAlpha8},  // 4-bit gray + tRNS
                                       {"png/valid/basn4a08.png", PixelLayout::GrayAlpha8},
                                       {"png/valid/basn4a16.png", PixelLayout::GrayAlpha16},
                                       {"png/valid/basi2c16.png", PixelLayout::Rgb16},
                                       {"png/valid/tbbn2c16.png", PixelLayout::Rgba16},  // 16-bit RGB + tRNS
                                       {"png/valid/basn6a08.png", PixelLayout::Rgba8},
                                   });
}

TEST(DecodePng, TransparentPaletteEntryGivesAlphaZero) {
  // tp1n3p08 marks one palette entry fully transparent in its tRNS chunk.
  const auto image = decode_whole(ImageFormat::Png, hueloom::testing::corpus_bytes("png/valid/tp1n3p08.png"));
  ASSERT_TRUE(image) << image.error().message;
  bool transparent = false;
  for (std::size_t i = 3; i < image->data.size(); i += 4) transparent |= image->data[i] == 0;
  EXPECT_TRUE(transparent);
}

TEST(DecodePng, HugeDeclaredSizeFailsBeforeDecoding) {
  EXPECT_EQ(decode_whole(ImageFormat::Png, png_file(60000, 60000, 8, 6, {})).error().message, "Image is too large");
}

TEST(DecodePng, SizeCheckComesAfterTheHeaderAndBeforeThePixels) {
  hueloom::testing::expect_size_check_order(
      ImageFormat::Png,
      {
          {png_file(1, 200'000'000, 8, 0, {}), "1x200000000"},  // no data
          {png_file(3, 2, 8, 2, {0, 1, 2, 3}), "3x2"},          // data cut short
          {png_file(60000, 60000, 8, 6, {}), "Image is too large"},
          {png_file(1, 1, 3, 0, {0, 7}), "Format error decoding Png: Invalid IHDR data"},
      },
      png_file(1, 1, 8, 0, {0, 7}));
}

TEST(DecodePng, Rejections) {
  const Bytes valid = png_file(1, 1, 8, 0, {0, 7});
  Bytes truncated(valid.begin(), valid.begin() + 40);
  EXPECT_EQ(decode_whole(ImageFormat::Png, truncated).error().message,
            "Format error decoding Png: Unexpected end of file");
  EXPECT_EQ(decode_whole(ImageFormat::Png, Bytes{}).error().message,
            "Format error decoding Png: Unexpected end of file");
  EXPECT_EQ(decode_whole(ImageFormat::Png, png_file(1, 1, 3, 0, {0, 7})).error().message,
            "Format error decoding Png: Invalid IHDR data");
}

// PngSuite holds each interlaced picture (basi*, s01i* to s40i*) beside the
// same picture not interlaced (basn*, s01n*...): the even rows the decoder
// holds through the first six passes and the odd rows of the last must
// come out as the plain file's, at every odd size and sample depth.
TEST(DecodePng, InterlacedAsItsPlainTwin) {
  int pairs = 0;
  for (const auto& file : hueloom::testing::corpus_files("png")) {
    const std::string name = file.path.substr(file.path.rfind('/') + 1);
    const bool paired = name.starts_with("basi") || (name.size() > 3 && name[0] == 's' && name[3] == 'i');
    if (file.expect != "ok" || !paired) continue;
    std::string twin = file.path;
    twin[twin.size() - name.size() + 3] = 'n';
    const auto interlaced = hueloom::testing::load_whole(file.path);
    const auto plain = hueloom::testing::load_whole(twin);
    ASSERT_TRUE(interlaced && plain) << name;
    EXPECT_EQ(interlaced->width, plain->width) << name;
    EXPECT_EQ(interlaced->height, plain->height) << name;
    EXPECT_EQ(interlaced->layout, plain->layout) << name;
    EXPECT_TRUE(interlaced->data == plain->data) << name;
    ++pairs;
  }
  EXPECT_GE(pairs, 20) << "too few interlaced files in " << hueloom::testing::corpus_dir();
}

}  // namespace
