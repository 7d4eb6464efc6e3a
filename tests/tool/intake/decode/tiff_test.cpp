// The Tiff decoder: which data keeps its depth, how deep samples widen,
// the size check on a header alone, and libtiff kept quiet.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <tiffio.h>

#include "decoder_checks.hpp"
#include "scratch_dir.hpp"
#include "streamed_checks.hpp"
#include "test_data.hpp"
#include "whole_image.hpp"

using namespace hueloom;
using hueloom::testing::decode_whole;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes tiff_file(const std::string& name) {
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

struct Written {
  const char* label;
  std::uint32_t width, height;
  std::uint16_t bits, samples, photometric, planar, orientation, compression;
  std::uint32_t rows_per_strip;  // 0 for tiles
  std::uint32_t tile_side;
  std::size_t damage;  // bytes overwritten a third into the file, in the data
};

void write_pieces(TIFF* tif, const Written& w, std::minstd_rand& random) {
  const bool tiled = w.rows_per_strip == 0;
  const tmsize_t size = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  const std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(size));
  for (std::uint32_t i = 0; i < count; ++i) {
    // Smooth rows with noise, so that JPEG data stays small.
    for (std::size_t j = 0; j < piece.size(); ++j) piece[j] = static_cast<std::uint8_t>(j / 7 + i * 40 + random() % 9);
    if (tiled) {
      TIFFWriteEncodedTile(tif, i, piece.data(), size);
    } else {
      TIFFWriteEncodedStrip(tif, i, piece.data(), size);
    }
  }
}

// A file that libtiff writes for `w`, with pseudo-random samples.
Bytes written_tiff(const Written& w, const hueloom::testing::ScratchDir& dir) {
  const std::string path = dir.path("written.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, w.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, w.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, w.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, w.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, w.planar);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, w.orientation);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, w.compression);
  if (w.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  std::vector<std::uint16_t> map(std::size_t{1} << w.bits);
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint16_t>(i * 40503u);
  if (w.photometric == PHOTOMETRIC_PALETTE) TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
  if (w.samples == 4 || w.samples == 2) {
    const std::uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (w.rows_per_strip == 0) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, w.tile_side);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, w.tile_side);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, w.rows_per_strip);
  }
  std::minstd_rand random(w.width * 7u + w.height);
  write_pieces(tif, w, random);
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 3), w.damage, 0xFF);
  return bytes;
}

// libtiff's RGBA reader over the whole image at once, as the decoder read
// such images before it read them in bands.
Bytes whole_rgba(const Bytes& bytes, const hueloom::testing::ScratchDir& dir) {
  const std::string path =
      dir.write("whole.tif", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  std::vector<std::uint32_t> raster(std::size_t{width} * height);
  Bytes out;
  if (TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 1) != 0) {
    for (const std::uint32_t p : raster) {
      out.insert(out.end(), {std::uint8_t(TIFFGetR(p)), std::uint8_t(TIFFGetG(p)), std::uint8_t(TIFFGetB(p)),
                             std::uint8_t(TIFFGetA(p))});
    }
  }
  TIFFClose(tif);
  return out;
}

// Strips and tiles, partial last strips and tiles, every orientation the
// RGBA reader flips, separate planes, JPEG-coded YCbCr, and damaged data.
const Written written_cases[] = {
    {"gray 8 in strips", 600, 10, 8, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 1, COMPRESSION_NONE, 3, 0, 0},
    {"RGB 16 LZW", 7, 700, 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 1, COMPRESSION_LZW, 64, 0, 0},
    {"palette in strips", 530, 37, 8, 1, PHOTOMETRIC_PALETTE, PLANARCONFIG_CONTIG, 1, COMPRESSION_NONE, 5, 0, 0},
    {"palette bottom-up", 530, 37, 8, 1, PHOTOMETRIC_PALETTE, PLANARCONFIG_CONTIG, 4, COMPRESSION_NONE, 5, 0, 0},
    {"palette bottom-right", 33, 21, 4, 1, PHOTOMETRIC_PALETTE, PLANARCONFIG_CONTIG, 3, COMPRESSION_NONE, 4, 0, 0},
    {"palette right-top", 33, 21, 2, 1, PHOTOMETRIC_PALETTE, PLANARCONFIG_CONTIG, 2, COMPRESSION_DEFLATE, 4, 0, 0},
    {"bilevel left-bottom", 35, 600, 1, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, 8, COMPRESSION_NONE, 50, 0, 0},
    {"gray tiles", 40, 37, 8, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 1, COMPRESSION_NONE, 0, 16, 0},
    {"RGB tiles bottom-up", 530, 520, 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 4, COMPRESSION_LZW, 0, 32, 0},
    {"RGB separate planes", 50, 30, 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, 1, COMPRESSION_NONE, 7, 0, 0},
    {"premultiplied RGBA tiles", 20, 50, 8, 4, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, 4, COMPRESSION_NONE, 0, 16, 0},
    {"JPEG YCbCr bottom-up", 64, 80, 8, 3, PHOTOMETRIC_YCBCR, PLANARCONFIG_CONTIG, 4, COMPRESSION_JPEG, 16, 0, 0},
    {"damaged gray strips", 600, 10, 8, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 1, COMPRESSION_LZW, 3, 0, 50},
    {"damaged palette strips", 530, 37, 8, 1, PHOTOMETRIC_PALETTE, PLANARCONFIG_CONTIG, 1, COMPRESSION_LZW, 5, 0, 50},
    {"damaged tiles, bottom-up", 530, 520, 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 4, COMPRESSION_LZW, 0, 32, 50},
};

TEST(DecodeTiff, RgbaBandsGiveTheWholeImageOfTheRgbaReader) {
  const hueloom::testing::ScratchDir dir;
  for (const Written& w : written_cases) {
    const Bytes bytes = written_tiff(w, dir);
    const auto image = decode_whole(ImageFormat::Tiff, bytes);
    if (!image || image->layout != PixelLayout::Rgba8) continue;  // the row path, or damaged data
    EXPECT_TRUE(image->data == whole_rgba(bytes, dir)) << w.label;
  }
}

TEST(DecodeTiffStreamed, GeneratedFilesStreamAsTheWholeImage) {
  const hueloom::testing::ScratchDir dir;
  for (const Written& w : written_cases) {
    hueloom::testing::expect_streamed_as_whole(written_tiff(w, dir), ImageFormat::Tiff, w.label);
  }
}

TEST(DecodeTiff, LayoutPerKindOfData) {
  hueloom::testing::expect_layouts(ImageFormat::Tiff,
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
  const auto image = decode_whole(ImageFormat::Tiff, tiff_file("valid/uint16_1_4660.tif"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(hueloom::testing::sample16(*image, 0), 4660);
}

TEST(DecodeTiff, TwelveBitSamplesWidenToFullScale) {
  // The first packed samples of this file are 8 and 9 (of 4095).
  const auto image = decode_whole(ImageFormat::Tiff, tiff_file("valid/12bit.cropped.tif"));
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
    const auto image = decode_whole(ImageFormat::Tiff, hueloom::testing::test_data_bytes(c.file));
    const auto source = decode_whole(ImageFormat::Png, hueloom::testing::test_data_bytes(c.source));
    ASSERT_TRUE(image && source) << c.file << ": " << (image ? source.error().message : image.error().message);
    EXPECT_EQ(image->layout, c.layout) << c.file;
    EXPECT_EQ(image->data, source->data) << c.file;
  }
}

TEST(DecodeTiff, HugeDeclaredSizeFailsBeforeDecoding) {
  EXPECT_EQ(decode_whole(ImageFormat::Tiff, tiff_file(60000, 60000, 8, 3, 2)).error().message,
            "Image is too large");  // rows
  EXPECT_EQ(decode_whole(ImageFormat::Tiff, tiff_file(60000, 60000, 1, 1, 0)).error().message,
            "Image is too large");  // RGBA
}

TEST(DecodeTiff, SizeCheckComesAfterTheTagsAndBeforeThePixels) {
  hueloom::testing::expect_size_check_order(
      ImageFormat::Tiff,
      {
          {tiff_file(1, 200'000'000, 8, 1, 1), "1x200000000"},  // rows, one byte of data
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
  const auto image = decode_whole(ImageFormat::Tiff, looped);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 1u);
  EXPECT_EQ(image->layout, PixelLayout::Gray8);
}

TEST(DecodeTiff, LibraryMessagesBecomeTheDetailAndStayOffTheTerminal) {
  ::testing::internal::CaptureStderr();
  const auto bad_header = decode_whole(ImageFormat::Tiff, Bytes{'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0});
  const auto not_tiff = decode_whole(ImageFormat::Tiff, Bytes{'n', 'o', 'p', 'e'});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(bad_header.error().message, "Format error decoding Tiff: Can not read TIFF directory count");
  EXPECT_EQ(not_tiff.error().message, "Format error decoding Tiff: Cannot read TIFF header");
}

}  // namespace
