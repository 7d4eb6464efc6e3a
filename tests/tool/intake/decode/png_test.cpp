// The Png decoder on small files built here: sample depth and order, the
// layouts libpng's transforms produce, and the size guard; and Adam7 data
// of the corpus against its non-interlaced twin.
#include <gtest/gtest.h>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "corpus.hpp"
#include "decoder_checks.hpp"
#include "whole_image.hpp"

using namespace hueloom;
using hueloom::testing::decode_whole;

namespace {

using Bytes = std::vector<std::uint8_t>;

// CRC-32 as PNG chunks use it: all ones to start, reflected polynomial, inverted at the end. It
// covers everything from index `from` to the end of `bytes`, so nothing may follow the covered
// data when it is called.
std::uint32_t crc32(const Bytes& bytes, std::size_t from) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // mixed in only for a set bit.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put32(Bytes& out, std::uint32_t v) {
  // PNG integers are big-endian: 0x01020304 is appended as 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// `type` must have at least four characters, since exactly four are copied.
void put_chunk(Bytes& out, const char* type, const Bytes& body) {
  // The length counts the body alone, not the type or the checksum.
  put32(out, static_cast<std::uint32_t>(body.size()));
  // The checksum covers type and body but not the length, so it starts here.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  // crc32() runs as an argument, before put32() appends, so the checksum does not take in its own
  // bytes.
  put32(out, crc32(out, start));
}

// A PNG with one IDAT holding `scanlines` (filter bytes included) as a
// single stored deflate block.
// The signature and IHDR chunk of a PNG.
Bytes png_start(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t color_type) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr.insert(ihdr.end(), {depth, color_type, 0, 0, 0});
  put_chunk(out, "IHDR", ihdr);
  return out;
}

Bytes png_file(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t color_type,
               const Bytes& scanlines) {
  Bytes out = png_start(width, height, depth, color_type);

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

// `scanlines` (filter bytes included) deflated by zlib into IDAT chunks of
// at most `idat_bytes`, the zlib stream passed through `damage` first.
Bytes deflated_png(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t color_type,
                   const Bytes& scanlines, std::size_t idat_bytes = 1u << 20,
                   const std::function<void(Bytes&)>& damage = {}) {
  Bytes out = png_start(width, height, depth, color_type);
  uLongf size = compressBound(static_cast<uLong>(scanlines.size()));
  Bytes zlib(size);
  EXPECT_EQ(compress2(zlib.data(), &size, scanlines.data(), static_cast<uLong>(scanlines.size()), 6), Z_OK);
  zlib.resize(size);
  if (damage) damage(zlib);
  for (std::size_t at = 0; at < zlib.size(); at += idat_bytes) {
    put_chunk(out, "IDAT",
              Bytes(zlib.begin() + static_cast<std::ptrdiff_t>(at),
                    zlib.begin() + static_cast<std::ptrdiff_t>(std::min(zlib.size(), at + idat_bytes))));
  }
  put_chunk(out, "IEND", {});
  return out;
}

// The filter of row `y`: runs of one to seven Paeth rows between rows of
// the other filters, as encoders choose them for photographs.
std::uint8_t filter_of_row(std::uint32_t y) {
  return static_cast<std::uint8_t>(y % 11 < 7 ? 4 : y % 5);
}

// Scanlines of a smooth 16-bit RGB picture (the bytes after each filter
// byte stand for the filtered data as they are).
Bytes smooth_scanlines(std::uint32_t width, std::uint32_t height) {
  Bytes out;
  out.reserve(std::size_t{height} * (width * 6 + 1));
  for (std::uint32_t y = 0; y < height; ++y) {
    out.push_back(filter_of_row(y));
    for (std::uint32_t i = 0; i < width * 6; ++i) out.push_back(static_cast<std::uint8_t>((i * 7 + y * 3) >> 2));
  }
  return out;
}

struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  ~PngRead() { png_destroy_read_struct(&png, &info, nullptr); }
};

// libpng's own reading of `bytes` with the decoder's transforms (palette
// and low-depth gray expanded, tRNS as alpha, 16-bit samples in host
// order): its rows, or nothing on a libpng error.
std::optional<Bytes> libpng_rows(std::span<const std::uint8_t> bytes) {
  PngRead r;
  r.bytes = bytes;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  r.info = png_create_info_struct(r.png);
  Bytes rows;
  if (setjmp(png_jmpbuf(r.png))) return std::nullopt;
  png_set_read_fn(r.png, &r, [](png_structp png, png_bytep out, png_size_t count) {
    auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
    if (count > read->bytes.size() - read->at) png_error(png, "end");
    std::memcpy(out, read->bytes.data() + read->at, count);
    read->at += count;
  });
  png_read_info(r.png, r.info);
  png_set_palette_to_rgb(r.png);
  png_set_expand_gray_1_2_4_to_8(r.png);
  if (png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(r.png);
  if (std::endian::native == std::endian::little) png_set_swap(r.png);
  const int passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  const std::size_t row_bytes = png_get_rowbytes(r.png, r.info);
  const std::uint32_t height = png_get_image_height(r.png, r.info);
  rows.resize(row_bytes * height);
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < height; ++y) png_read_row(r.png, rows.data() + y * row_bytes, nullptr);
  }
  png_read_end(r.png, nullptr);
  return rows;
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

// Pixels are packed from the highest bit, so the low five bits of the byte are padding. A set bit
// must become 255, not 1.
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
  // Alpha is the fourth byte of each pixel, so this walk holds only for an 8-bit RGBA layout.
  for (std::size_t i = 3; i < image->data.size(); i += 4) transparent |= image->data[i] == 0;
  EXPECT_TRUE(transparent);
}

// The file has an empty IDAT, so the size message can come only from the header.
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
  // The signature takes 8 bytes and the IHDR chunk 25, so 40 bytes end inside the type of the IDAT
  // chunk.
  Bytes truncated(valid.begin(), valid.begin() + 40);
  EXPECT_EQ(decode_whole(ImageFormat::Png, truncated).error().message,
            "Format error decoding Png: Unexpected end of file");
  EXPECT_EQ(decode_whole(ImageFormat::Png, Bytes{}).error().message,
            "Format error decoding Png: Unexpected end of file");
  // A depth of 3 is not one PNG allows. The chunk's checksum is right, so the header's values are
  // what is refused.
  EXPECT_EQ(decode_whole(ImageFormat::Png, png_file(1, 1, 3, 0, {0, 7})).error().message,
            "Format error decoding Png: Invalid IHDR data");
}

// The decoder's rows of every PNG of the corpus as libpng gives them (the
// files of 8 and 16 bits with no palette, tRNS or interlacing are
// inflated and unfiltered by the decoder itself, every filter among them),
// and of a large 16-bit picture, inflated ahead on a thread and not.
TEST(DecodePng, RowsAsLibpngGivesThem) {
  int files = 0;
  for (const auto& file : hueloom::testing::corpus_files("png")) {
    if (file.expect != "ok") continue;
    const Bytes bytes = hueloom::testing::read_file(file.path);
    const auto image = decode_whole(ImageFormat::Png, bytes);
    const std::optional<Bytes> rows = libpng_rows(bytes);
    ASSERT_TRUE(rows) << file.path;
    ASSERT_TRUE(image) << file.path << ": " << image.error().message;
    EXPECT_TRUE(image->data == *rows) << file.path;
    ++files;
  }
  EXPECT_GE(files, 100);
  const Bytes large = deflated_png(1100, 1000, 16, 2, smooth_scanlines(1100, 1000), 100'000);
  const std::optional<Bytes> rows = libpng_rows(large);
  ASSERT_TRUE(rows);
  for (const std::uint32_t threads : {0u, 1u}) {
    DecodeLimits limits;
    limits.threads = threads;
    const auto image = decode_whole(ImageFormat::Png, large, {}, limits);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_TRUE(image->data == *rows) << threads << " threads";
  }
}

// Adam7 data damaged in its passes fails as libpng words it too.
TEST(DecodePng, DamagedInterlacedData) {
  const Bytes file = hueloom::testing::corpus_bytes("png/valid/basi2c16.png");
  const Bytes half(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2));
  EXPECT_EQ(decode_whole(ImageFormat::Png, half).error().message, "Format error decoding Png: Unexpected end of file");
  Bytes damaged = file;
  damaged[file.size() - 20] ^= 0x55;  // a byte of the last IDAT chunk's data: zlib or the CRC refuses it
  EXPECT_FALSE(decode_whole(ImageFormat::Png, damaged));
  EXPECT_FALSE(libpng_rows(damaged));
}

// Random bytes under every filter, Paeth rows in runs that the decoder
// unfilters side by side, for each size of pixel: as libpng unfilters them.
TEST(DecodePng, FilteredRowsOfEveryPixelSizeAsLibpng) {
  std::uint32_t state = 12345;
  const auto next_byte = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(state >> 24);
  };
  const struct {
    std::uint8_t depth, color_type, pixel_bytes;
  } shapes[] = {{8, 0, 1}, {8, 4, 2}, {8, 2, 3}, {8, 6, 4}, {16, 2, 6}, {16, 6, 8}};
  for (const auto& shape : shapes) {
    for (const std::uint32_t width : {1u, 2u, 37u}) {
      const std::uint32_t height = 45;
      Bytes scanlines;
      for (std::uint32_t y = 0; y < height; ++y) {
        scanlines.push_back(filter_of_row(y));
        for (std::uint32_t i = 0; i < width * shape.pixel_bytes; ++i) scanlines.push_back(next_byte());
      }
      const Bytes file = deflated_png(width, height, shape.depth, shape.color_type, scanlines);
      const auto image = decode_whole(ImageFormat::Png, file);
      const std::string what = std::to_string(shape.pixel_bytes) + "-byte pixels, width " + std::to_string(width);
      ASSERT_TRUE(image) << what << ": " << image.error().message;
      EXPECT_TRUE(image->data == libpng_rows(file)) << what;
    }
  }
}

// Damaged image data fails with libpng's words, small or large (inflated
// ahead), and data after the zlib stream is passed over as libpng does.
TEST(DecodePng, DamagedImageData) {
  for (const std::uint32_t height : {20u, 1000u}) {
    const Bytes scanlines = smooth_scanlines(1100, height);
    const Bytes valid = deflated_png(1100, height, 16, 2, scanlines, 65536);
    const auto flip_last = [](Bytes& zlib) { zlib.back() ^= 1; };  // the Adler-32
    const auto drop_adler = [](Bytes& zlib) { zlib.resize(zlib.size() - 4); };
    const auto trail = [](Bytes& zlib) { zlib.insert(zlib.end(), {'j', 'u', 'n', 'k'}); };
    Bytes bad_filter = scanlines;
    bad_filter[(height / 2) * (1100 * 6 + 1)] = 5;
    Bytes no_iend(valid.begin(), valid.end() - 12);
    Bytes half(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(valid.size() / 2));
    Bytes bad_crc = valid;
    const std::size_t idat = 33;  // the first IDAT chunk, after the signature and IHDR
    const std::size_t idat_length = std::size_t{valid[idat]} << 24 | std::size_t{valid[idat + 1]} << 16 |
                                    std::size_t{valid[idat + 2]} << 8 | valid[idat + 3];
    bad_crc[idat + 8 + idat_length] ^= 1;
    const struct {
      const char* label;
      Bytes file;
      const char* message;  // nothing: decodes
    } cases[] = {
        {"adler", deflated_png(1100, height, 16, 2, scanlines, 65536, flip_last), "IDAT: incorrect data check"},
        {"no adler", deflated_png(1100, height, 16, 2, scanlines, 65536, drop_adler), "Not enough image data"},
        {"rows missing", deflated_png(1100, height, 16, 2, Bytes(scanlines.begin(), scanlines.end() - 100)),
         "Not enough image data"},
        {"filter", deflated_png(1100, height, 16, 2, bad_filter), "bad adaptive filter value"},
        {"crc", bad_crc, "IDAT: CRC error"},
        {"cut in half", half, "Unexpected end of file"},
        {"no IEND", no_iend, "Unexpected end of file"},
        {"data after the stream", deflated_png(1100, height, 16, 2, scanlines, 65536, trail), nullptr},
    };
    for (const auto& c : cases) {
      const auto image = decode_whole(ImageFormat::Png, c.file);
      const std::string what = std::string(c.label) + ", " + std::to_string(height) + " rows";
      if (c.message == nullptr) {
        ASSERT_TRUE(image) << what << ": " << image.error().message;
        EXPECT_TRUE(image->data == libpng_rows(valid)) << what;
      } else {
        ASSERT_FALSE(image) << what;
        EXPECT_EQ(image.error().message, std::string("Format error decoding Png: ") + c.message) << what;
      }
    }
  }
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
