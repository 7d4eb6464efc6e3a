// The Tiff decoder: which data keeps its depth, how deep samples widen,
// the size check on a header alone, and libtiff kept quiet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_checks.hpp"
#include "main/intake/decode/png.hpp"
#include "main/intake/decode/tiff.hpp"
#include "test_data.hpp"

using namespace hueloom;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes corpus(const std::string& name) {
  return hueloom::testing::corpus_bytes("tiff/" + name);
}

// A little-endian file with one directory of short/long entries and one
// strip of a single byte.
Bytes tiff_file(std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::uint16_t samples,
                std::uint16_t photometric) {
  Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const struct {
    std::uint16_t tag, type;
    std::uint32_t value;
  } entries[] = {{256, 4, width}, {257, 4, height},  {258, 3, bits},   {259, 3, 1}, {262, 3, photometric},
                 {273, 4, 0},     {277, 3, samples}, {278, 4, height}, {279, 4, 1}};
  out.push_back(static_cast<std::uint8_t>(std::size(entries)));
  out.push_back(0);
  for (const auto& e : entries) {
    for (unsigned v : {unsigned{e.tag}, unsigned{e.type}})
      out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    out.insert(out.end(), {1, 0, 0, 0});
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(e.value >> shift));
  }
  out.insert(out.end(), {0, 0, 0, 0});
  return out;
}

TEST(DecodeTiff, LayoutPerKindOfData) {
  hueloom::testing::expect_layouts(decode_tiff,
                                   {
                                       {"tiff/valid/minisblack-1c-8b.tiff", PixelLayout::Gray8},
                                       {"tiff/valid/minisblack-1c-16b.tiff", PixelLayout::Gray16},
                                       {"tiff/valid/16bit.MM.cropped.tif", PixelLayout::Gray16},  // big-endian file
                                       {"tiff/valid/rgb-3c-8b.tiff", PixelLayout::Rgb8},
                                       {"tiff/valid/rgb-3c-16b.tiff", PixelLayout::Rgb16},
                                       {"tiff/valid/palette-1c-8b.tiff", PixelLayout::Rgba8},
                                       {"tiff/valid/tiff_tiled_planar_lzw.tiff", PixelLayout::Rgba8},
                                       {"tiff/valid/tiff_strip_cmyk_jpeg.tif", PixelLayout::Rgba8},
                                       {"tiff/valid/tiff_16bit_RGBa.tiff", PixelLayout::Rgba8},  // premultiplied alpha
                                   });
}

TEST(DecodeTiff, SixteenBitSamplesKept) {
  const auto image = decode_tiff(corpus("valid/uint16_1_4660.tif"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(hueloom::testing::sample16(*image, 0), 4660);
}

TEST(DecodeTiff, TwelveBitSamplesWidenToFullScale) {
  // The first packed samples of this file are 8 and 9 (of 4095).
  const auto image = decode_tiff(corpus("valid/12bit.cropped.tif"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->layout, PixelLayout::Gray16);
  EXPECT_EQ(hueloom::testing::sample16(*image, 0), 128);
  EXPECT_EQ(hueloom::testing::sample16(*image, 1), 144);
}

TEST(DecodeTiff, FloatingPointSamplesComeTo8Bits) {
  // Written by ImageMagick from the 8-bit PNGs (tests/data/README.md), so
  // every sample is a multiple of 1/255 that comes back exactly.
  const struct {
    const char* file;
    const char* source;
    PixelLayout layout;
  } cases[] = {
      {"tiff/tiles_float64.tif", "sources/tiles.png", PixelLayout::Rgb8},
      {"tiff/tiles_alpha_float32.tif", "sources/tiles_alpha.png", PixelLayout::Rgba8},
  };
  for (const auto& c : cases) {
    const auto image = decode_tiff(hueloom::testing::test_data_bytes(c.file));
    const auto source = decode_png(hueloom::testing::test_data_bytes(c.source));
    ASSERT_TRUE(image && source) << c.file << ": " << (image ? source.error().message : image.error().message);
    EXPECT_EQ(image->layout, c.layout) << c.file;
    EXPECT_EQ(image->data, source->data) << c.file;
  }
}

TEST(DecodeTiff, HugeDeclaredSizeFailsBeforeDecoding) {
  EXPECT_EQ(decode_tiff(tiff_file(60000, 60000, 8, 3, 2)).error().message, "Image is too large");  // rows
  EXPECT_EQ(decode_tiff(tiff_file(60000, 60000, 1, 1, 0)).error().message, "Image is too large");  // RGBA
}

TEST(DecodeTiff, SizeCheckComesAfterTheTagsAndBeforeThePixels) {
  hueloom::testing::expect_size_check_order(
      decode_tiff,
      {
          {tiff_file(1, 500'000'000, 8, 1, 1), "1x500000000"},  // rows, one byte of data
          {tiff_file(1, 100'000'000, 1, 1, 0), "1x100000000"},  // RGBA reader
          {tiff_file(60000, 60000, 8, 3, 2), "Image is too large"},
          {tiff_file(0, 5, 8, 1, 1), "Format error decoding Tiff: Computed scanline size is zero"},
      },
      tiff_file(1, 1, 8, 1, 1));
}

TEST(DecodeTiff, OnlyTheFirstDirectoryIsRead) {
  // The directory names itself as the next one: a chain without end.
  Bytes looped = tiff_file(1, 1, 8, 1, 1);
  looped[looped.size() - 4] = 8;
  const auto image = decode_tiff(looped);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 1u);
  EXPECT_EQ(image->layout, PixelLayout::Gray8);
}

TEST(DecodeTiff, LibraryMessagesBecomeTheDetailAndStayOffTheTerminal) {
  ::testing::internal::CaptureStderr();
  const auto bad_header = decode_tiff(Bytes{'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0});
  const auto not_tiff = decode_tiff(Bytes{'n', 'o', 'p', 'e'});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(bad_header.error().message, "Format error decoding Tiff: Can not read TIFF directory count");
  EXPECT_EQ(not_tiff.error().message, "Format error decoding Tiff: Cannot read TIFF header");
}

}  // namespace
