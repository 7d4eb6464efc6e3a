#include "whole_image.hpp"

#include <gtest/gtest.h>

#include <random>

#include "dib_builder.hpp"
#include "streamed_checks.hpp"
#include "test_data.hpp"

using namespace hueloom;
using hueloom::testing::bmp_bytes;
using hueloom::testing::decode_whole;
using hueloom::testing::DibLayout;
using hueloom::testing::rgba8;
using hueloom::testing::test_data_bytes;

namespace {

constexpr std::uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF;

DecodedImage decoded(const DibLayout& dib) {
  auto result = decode_whole(ImageFormat::Bmp, bmp_bytes(dib));
  EXPECT_TRUE(result) << result.error().message;
  return result ? *result : DecodedImage{};
}

struct Generated {
  const char* label;
  std::int32_t width, height;  // a negative height for top-down rows
  int bits;
  std::uint32_t compression;
  std::size_t palette;
  std::vector<std::uint32_t> masks;
  int cut;  // bytes taken off the end of the pixel data
};

// Pseudo-random pixels: rows of padded samples, or run-length data of runs,
// literals, line ends and jumps.
std::vector<std::uint8_t> generated_pixels(const Generated& g) {
  std::minstd_rand random(static_cast<unsigned>(g.width * 31 + g.height + g.bits));
  auto byte = [&] { return static_cast<std::uint8_t>(random() >> 7); };
  std::vector<std::uint8_t> out;
  const std::size_t rows = static_cast<std::size_t>(g.height < 0 ? -g.height : g.height);
  if (g.compression == 1 || g.compression == 2) {
    for (std::size_t row = 0; row < rows;) {
      const unsigned pick = random() % 10;
      if (pick < 5) {
        out.insert(out.end(), {static_cast<std::uint8_t>(1 + random() % 200), byte()});
      } else if (pick < 8) {
        const std::uint8_t count = static_cast<std::uint8_t>(3 + random() % 60);
        out.insert(out.end(), {0, count});
        const std::size_t literal = g.compression == 2 ? (count + 1) / 2 : count;
        for (std::size_t i = 0; i < literal + (literal & 1); ++i) out.push_back(byte());
      } else if (pick < 9) {
        out.insert(out.end(), {0, 0});
        ++row;
      } else {
        out.insert(out.end(), {0, 2, static_cast<std::uint8_t>(random() % 9), static_cast<std::uint8_t>(random() % 3)});
        row += out.back();
      }
    }
    out.insert(out.end(), {0, 1});
  } else {
    const std::size_t stride = (static_cast<std::size_t>(g.width) * g.bits + 31) / 32 * 4;
    for (std::size_t i = 0; i < stride * rows; ++i) out.push_back(byte());
  }
  out.resize(out.size() - std::min<std::size_t>(out.size(), g.cut));
  return out;
}

std::vector<std::uint8_t> generated_file(const Generated& g) {
  std::vector<std::uint32_t> palette(g.palette);
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint32_t>(i * 0x10305);
  return bmp_bytes({g.width, g.height, g.bits, g.compression, palette, g.masks, generated_pixels(g)});
}

}  // namespace

TEST(DecodeBmpStreamed, GeneratedFilesStreamAsTheWholeImage) {
  // Sizes on both sides of the resampled size, both row orders, every
  // depth, bit fields with alpha, run-length data, and data cut short.
  const Generated cases[] = {
      {"24 bits bottom-up", 700, 5, 24, 0, 0, {}, 0},
      {"24 bits top-down", 5, -700, 24, 0, 0, {}, 0},
      {"1 bit", 1030, 3, 1, 0, 2, {}, 0},
      {"2 bits top-down", 13, -9, 2, 0, 4, {}, 0},
      {"4 bits", 601, 601, 4, 0, 16, {}, 0},
      {"8 bits, short palette", 9, 1300, 8, 0, 100, {}, 0},
      {"16 bits 5-5-5", 3, 3, 16, 0, 0, {}, 0},
      {"16 bits 5-6-5 top-down", 517, -2, 16, 3, 0, {0xF800, 0x07E0, 0x001F}, 0},
      {"32 bits", 2, 513, 32, 0, 0, {}, 0},
      {"32 bits with alpha", 700, 700, 32, 6, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0},
      {"RLE8", 600, 40, 8, 1, 256, {}, 0},
      {"RLE4", 40, 900, 4, 2, 16, {}, 0},
      {"rows cut short", 700, 5, 24, 0, 0, {}, 1},
      {"top-down rows cut short", 7, -5, 8, 0, 256, {}, 4},
      {"RLE8 cut short", 600, 40, 8, 1, 256, {}, 3},
  };
  for (const Generated& g : cases) {
    hueloom::testing::expect_streamed_as_whole(generated_file(g), ImageFormat::Bmp, g.label);
  }
}

TEST(DecodeBmp, RowsAreStoredBottomUpUnlessHeightIsNegative) {
  // Two rows of one BGR pixel, each padded to four bytes.
  const std::vector<std::uint8_t> pixels{1, 2, 3, 0, 4, 5, 6, 0};
  const DecodedImage bottom_up = decoded({1, 2, 24, 0, {}, {}, pixels});
  EXPECT_EQ(bottom_up.layout, PixelLayout::Rgb8);
  EXPECT_EQ(bottom_up.data, (std::vector<std::uint8_t>{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(decoded({1, -2, 24, 0, {}, {}, pixels}).data, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
}

TEST(DecodeBmp, PalettedPixels) {
  // 1 bit: 101xxxxx; 4 bits: 0x21 -> 2, 1; 8 bits: one index a byte.
  EXPECT_EQ(decoded({3, 1, 1, 0, {red, blue}, {}, {0xA0, 0, 0, 0}}).data,
            (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 0, 0, 0, 255}));
  EXPECT_EQ(decoded({2, 1, 4, 0, {red, green, blue}, {}, {0x21, 0, 0, 0}}).data,
            (std::vector<std::uint8_t>{0, 0, 255, 0, 255, 0}));
  // An index past the palette reads as black.
  EXPECT_EQ(decoded({2, 1, 8, 0, {red}, {}, {0, 9, 0, 0}}).data, (std::vector<std::uint8_t>{255, 0, 0, 0, 0, 0}));
}

TEST(DecodeBmp, BitFieldsScaleEachChannelTo8Bits) {
  // 5-6-5: full red, full green, full blue, then 16/31, 32/63, 16/31.
  const std::vector<std::uint8_t> pixels{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x10, 0x84};
  EXPECT_EQ(decoded({4, 1, 16, 3, {}, {0xF800, 0x07E0, 0x001F}, pixels}).data,
            (std::vector<std::uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 132, 130, 132}));
  // The default 16-bit layout is 5-5-5.
  EXPECT_EQ(decoded({1, 1, 16, 0, {}, {}, {0x1F, 0x7C, 0, 0}}).data, (std::vector<std::uint8_t>{255, 0, 255}));
  // An alpha mask gives RGBA.
  const DecodedImage alpha = decoded({1, 1, 32, 6, {}, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {1, 2, 3, 4}});
  EXPECT_EQ(alpha.layout, PixelLayout::Rgba8);
  EXPECT_EQ(alpha.data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(DecodeBmp, RunLengthCoding) {
  // RLE8, 4x2 from the bottom row: a run of four 1s; end of line; a literal
  // 2, 0, 1 (padded to a word); end of bitmap. The last pixel stays black.
  const DecodedImage rle8 = decoded({4, 2, 8, 1, {red, green, blue}, {}, {4, 1, 0, 0, 0, 3, 2, 0, 1, 0, 0, 1}});
  EXPECT_EQ(rle8.data, (std::vector<std::uint8_t>{0, 0,   255, 255, 0,   0, 0, 255, 0, 0, 0,   0,  //
                                                  0, 255, 0,   0,   255, 0, 0, 255, 0, 0, 255, 0}));
  // RLE4: a run alternates the two indices of its byte; a delta skips.
  const DecodedImage rle4 = decoded({4, 1, 4, 2, {red, green, blue}, {}, {3, 0x21, 0, 2, 1, 0, 0, 1}});
  EXPECT_EQ(rle4.data, (std::vector<std::uint8_t>{0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0}));
  // Runs past the end of a row are cut off, never written elsewhere.
  EXPECT_EQ(decoded({2, 1, 8, 1, {red}, {}, {200, 0, 0, 1}}).data, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0}));
}

TEST(DecodeBmp, Errors) {
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {{'B', 'A', 0, 0}, "Format error decoding Bmp: missing \"BM\" signature"},
      {bmp_bytes({1, 2, 24, 0, {}, {}, {1, 2, 3, 0}}), "Format error decoding Bmp: pixel data is truncated"},
      {bmp_bytes({-1, 1, 24, 0, {}, {}, {1, 2, 3, 0}}), "Format error decoding Bmp: width is not positive"},
      {bmp_bytes({1, 1, 3, 0, {}, {}, {0, 0, 0, 0}}), "Format error decoding Bmp: bits per pixel is invalid"},
      {bmp_bytes({1, 1, 8, 0, std::vector<std::uint32_t>(257), {}, {0, 0, 0, 0}}),
       "Format error decoding Bmp: palette has more colors than the bit depth allows"},
      {bmp_bytes({1, 1, 8, 1, {red}, {}, {1, 0, 0}}), "Format error decoding Bmp: RLE data is truncated"},
      {bmp_bytes({1, -1, 8, 1, {red}, {}, {0, 1}}), "Format error decoding Bmp: RLE image is stored top-down"},
      {bmp_bytes({1, 1, 16, 3, {}, {0xF0F0, 0x0F00, 0x000F}, {0, 0, 0, 0}}),
       "Format error decoding Bmp: bit field mask is invalid"},
      {bmp_bytes({1, 1, 0, 4, {}, {}, {0xFF, 0xD8}}), "The decoder for Bmp does not support embedded JPEG images"},
      // Declared size over the bound fails before the data is looked at.
      {bmp_bytes({60000, 60000, 24, 0, {}, {}, {}}), "Image is too large"},
  };
  for (const auto& c : cases) {
    const auto result = decode_whole(ImageFormat::Bmp, c.bytes);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message, c.message);
  }
}

TEST(DecodeBmp, WrittenFilesOfEveryHeaderVersionMatchTheirSource) {
  // Made from the PNGs with ImageMagick (tests/data/README.md). Its v4 and
  // v5 headers carry masks even without bit fields, which must be ignored;
  // 32 bits with BI_RGB in a v3 header have no alpha.
  const struct {
    const char* file;
    const char* source;
    PixelLayout layout;
  } cases[] = {
      {"bmp/v3_rgb24.bmp", "sources/tiles.png", PixelLayout::Rgb8},
      {"bmp/v3_pal8.bmp", "sources/tiles.png", PixelLayout::Rgb8},
      {"bmp/v3_rle8.bmp", "sources/tiles.png", PixelLayout::Rgb8},
      {"bmp/v3_rgba32.bmp", "sources/tiles_alpha.png", PixelLayout::Rgb8},
      {"bmp/v4_rgb24.bmp", "sources/tiles.png", PixelLayout::Rgb8},
      {"bmp/v4_pal8.bmp", "sources/tiles.png", PixelLayout::Rgb8},
      {"bmp/v4_rle8.bmp", "sources/tiles.png", PixelLayout::Rgb8},
      {"bmp/v4_rgba32.bmp", "sources/tiles_alpha.png", PixelLayout::Rgba8},
      {"bmp/v5_rgb24.bmp", "sources/tiles.png", PixelLayout::Rgb8},
      {"bmp/v5_pal8.bmp", "sources/tiles.png", PixelLayout::Rgb8},
      {"bmp/v5_rle8.bmp", "sources/tiles.png", PixelLayout::Rgb8},
      {"bmp/v5_rgba32.bmp", "sources/tiles_alpha.png", PixelLayout::Rgba8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto source = decode_whole(ImageFormat::Png, test_data_bytes(c.source));
    const auto image = decode_whole(ImageFormat::Bmp, test_data_bytes(c.file));
    ASSERT_TRUE(source && image) << (image ? source.error().message : image.error().message);
    EXPECT_EQ(image->layout, c.layout);
    EXPECT_EQ(image->width, source->width);
    EXPECT_EQ(image->height, source->height);
    const bool alpha = c.layout == PixelLayout::Rgba8;
    EXPECT_EQ(rgba8(*image), rgba8(*source, alpha));
  }
}
