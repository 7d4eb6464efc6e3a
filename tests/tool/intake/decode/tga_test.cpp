/*
 * Checks the TGA decoder against stb_image, its streamed output against the whole image, and small
 * hand-made files against exact pixels and messages. Each row of generated_cases is turned into a
 * file by generated_file(). For the comparison with stb_image, the same bytes go through
 * decode_whole() and stb_outcome(), and both results become text, so images and errors are
 * compared alike.
 */
#include "whole_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <stb_image.h>

#include "byte_builder.hpp"
#include "streamed_checks.hpp"

using namespace hueloom;
using hueloom::testing::ByteBuilder;
using hueloom::testing::decode_whole;

namespace {

// An 18-byte header without ID or color map; descriptor 0x20 is top-down.
ByteBuilder tga_header(std::uint8_t type, std::uint32_t width, std::uint32_t height, std::uint8_t bits,
                       std::uint8_t descriptor) {
  // The zeros stand for the color-map fields (5 bytes) and the origin (4). The builder is returned
  // so that callers can append pixel data.
  ByteBuilder b;
  b.raw({0, 0, type}).zeros(5).zeros(4).le16(width).le16(height).raw({bits, descriptor});
  return b;
}

// The reference: stb_image, which this decoder replaced, over callbacks
// that note a read past the end (stb pads a short file with zeros). The
// header checks of ImageFormat::Tga come first, so that stb takes the data as
// TGA.
struct StbReader {
  // A view only: the caller's bytes must outlive the reader.
  std::span<const std::uint8_t> bytes;
  // Never passes bytes.size(), since both callbacks clamp to it; the subtractions below rely on
  // that.
  std::size_t pos = 0;
  bool overran = false;
};

// Returns fewer bytes than asked for near the end, and 0 once nothing is left.
int stb_read(void* user, char* data, int size) {
  auto& r = *static_cast<StbReader*>(user);
  const std::size_t count = std::min(static_cast<std::size_t>(size), r.bytes.size() - r.pos);
  // Only a read that gets nothing counts as an overrun. stb fills its buffer in blocks, so a
  // partly filled last block is normal even for a complete file.
  if (count == 0 && size > 0) r.overran = true;
  std::memcpy(data, r.bytes.data() + r.pos, count);
  r.pos += count;
  return static_cast<int>(count);
}

// A skip past the end stops there and is noted as an overrun; a negative count leaves the position
// alone.
void stb_skip(void* user, int count) {
  auto& r = *static_cast<StbReader*>(user);
  if (count < 0) return;
  if (static_cast<std::size_t>(count) > r.bytes.size() - r.pos) r.overran = true;
  r.pos += std::min(static_cast<std::size_t>(count), r.bytes.size() - r.pos);
}

int stb_eof(void* user) {
  const auto& r = *static_cast<StbReader*>(user);
  return r.pos >= r.bytes.size() ? 1 : 0;
}

std::string stb_outcome(const std::vector<std::uint8_t>& bytes) {
  StbReader reader{bytes};
  const stbi_io_callbacks callbacks{stb_read, stb_skip, stb_eof};
  int w = 0, h = 0, channels = 0;
  // The final 0 asks stb to keep the file's own channel count, which then picks the layout: 3
  // channels give layouts[2], Rgb8. The pointer releases the pixels on every return below.
  const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
      stbi_load_from_callbacks(&callbacks, &reader, &w, &h, &channels, 0), stbi_image_free);
  if (!pixels) return std::string("Format error decoding Tga: ") + stbi_failure_reason();
  // stb reports success for a short file, so without this check its zero-filled picture would
  // become the expected result.
  if (reader.overran) return "Format error decoding Tga: pixel data is truncated";
  static constexpr PixelLayout layouts[] = {PixelLayout::Gray8, PixelLayout::GrayAlpha8, PixelLayout::Rgb8,
                                            PixelLayout::Rgba8};
  DecodedImage image{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), layouts[channels - 1], {}};
  // Starting from std::size_t keeps the product out of int arithmetic.
  image.data.assign(pixels.get(), pixels.get() + std::size_t(w) * h * channels);
  return hueloom::testing::sampled_outcome(image);
}

// The rows of generated_cases fill these fields by position, so a change of order here must be
// made in the table too.
struct Generated {
  const char* label;
  std::uint8_t colormap, type;
  // palette_skip goes into the header and is also the number of filler bytes, not entries, written
  // before the palette.
  std::uint16_t palette_skip, palette_length;
  std::uint8_t palette_bits;
  std::uint16_t width, height;
  std::uint8_t bits, descriptor, id_bytes;
  int cut;  // bytes taken off the end (negative: added)
};

// 15-bit pixels occupy two bytes, where 15 / 8 would give one.
std::size_t encoded_bytes(const Generated& g) {
  return g.bits == 15 ? 2 : g.bits / 8u;
}

// A file of `g` with pseudo-random pixels; run-length data has random
// runs and literal packets, some of them crossing rows.
std::vector<std::uint8_t> generated_file(const Generated& g) {
  // The seed comes from the case alone, so a case yields the same bytes in both tests and in every
  // run.
  std::minstd_rand random(g.width * 131u + g.height * 7u + g.type + g.bits);
  auto byte = [&] { return static_cast<std::uint8_t>(random() >> 7); };
  ByteBuilder b;
  b.raw({g.id_bytes, g.colormap, g.type})
      .le16(g.palette_skip)
      .le16(g.palette_length)
      .raw({g.palette_bits})
      .zeros(4)
      .le16(g.width)
      .le16(g.height)
      .raw({g.bits, g.descriptor});
  // Filler for the ID and the skipped part of the palette: 2 ID bytes and a skip of 3 give 5
  // bytes.
  for (int i = 0; i < g.id_bytes + g.palette_skip; ++i) b.raw({byte()});
  const std::size_t entry = g.palette_bits == 15 || g.palette_bits == 16 ? 2 : g.palette_bits / 8u;
  // Without a color map no palette is written, whatever length and depth the header states.
  for (std::size_t i = 0; i < (g.colormap != 0 ? entry * g.palette_length : 0); ++i) b.raw({byte()});
  const std::size_t pixels = std::size_t{g.width} * g.height;
  const std::size_t pixel = encoded_bytes(g);
  // Types from 8 up are run-length coded; the lower ones store each pixel in full.
  if (g.type < 8) {
    for (std::size_t i = 0; i < pixels * pixel; ++i) b.raw({byte()});
  } else {
    // Packets are not clipped to rows or to the image, so the last one may reach up to 127 pixels
    // past the end.
    for (std::size_t done = 0; done < pixels;) {
      const unsigned count = 1 + random() % 128;
      const bool run = random() % 2 == 0;
      // The low seven bits hold the count less one and the high bit marks a run: a run of 2 is
      // 0x81, a single literal 0x00.
      b.raw({static_cast<std::uint8_t>((count - 1) | (run ? 128 : 0))});
      // A run stores its pixel once, a literal packet stores each: at 24 bits, 50 pixels take 3
      // bytes as a run and 150 as literals, plus the packet byte.
      for (std::size_t i = 0; i < (run ? 1 : count) * pixel; ++i) b.raw({byte()});
      done += count;
    }
  }
  auto bytes = b.bytes;
  // The limit keeps the size from wrapping when the cut is longer than the file.
  if (g.cut > 0) bytes.resize(bytes.size() - std::min<std::size_t>(bytes.size(), g.cut));
  // A cut of -5 appends five bytes after the pixel data.
  if (g.cut < 0) bytes.insert(bytes.end(), static_cast<std::size_t>(-g.cut), 0x55);
  return bytes;
}

// Every kind of data, both orientations, runs across rows, indices past the
// palette, and data cut short (kept under stb's 128-byte read buffer where
// it is uncompressed, so that stb notices).
const Generated generated_cases[] = {
    {"true color 24 bottom-up", 0, 2, 0, 0, 0, 5, 3, 24, 0x00, 0, 0},
    {"true color 24 top-down, ID", 0, 2, 0, 0, 0, 5, 3, 24, 0x20, 7, 0},
    {"true color 32", 0, 2, 0, 0, 0, 4, 4, 32, 0x28, 0, -5},
    {"true color 16 as 5-5-5", 0, 2, 0, 0, 0, 6, 2, 16, 0x00, 0, 0},
    {"true color 15", 0, 2, 0, 0, 0, 6, 2, 15, 0x20, 0, 0},
    {"true color 8 reads as gray", 0, 2, 0, 0, 0, 3, 3, 8, 0x00, 0, 0},
    {"gray 8", 0, 3, 0, 0, 0, 7, 2, 8, 0x20, 0, 0},
    {"gray 16 with alpha", 0, 3, 0, 0, 0, 3, 5, 16, 0x00, 0, 0},
    {"gray 24 and 32", 0, 3, 0, 0, 0, 3, 2, 32, 0x00, 0, 0},
    {"gray 15", 0, 3, 0, 0, 0, 3, 2, 15, 0x00, 0, 0},
    {"mapped 24-bit palette", 1, 1, 0, 200, 24, 5, 4, 8, 0x00, 0, 0},
    {"mapped, indices past the palette", 1, 1, 3, 7, 32, 9, 3, 8, 0x20, 2, 0},
    {"mapped 16-bit indices, 5-5-5 palette", 1, 1, 0, 300, 16, 4, 3, 16, 0x00, 0, 0},
    {"mapped gray palette", 1, 1, 0, 256, 8, 4, 3, 8, 0x20, 0, 0},
    {"run-length 24 bottom-up", 0, 10, 0, 0, 0, 130, 9, 24, 0x00, 0, 0},
    {"run-length 32 top-down", 0, 10, 0, 0, 0, 77, 13, 32, 0x20, 0, 0},
    {"run-length 16 top-down", 0, 10, 0, 0, 0, 300, 2, 16, 0x20, 0, 0},
    {"run-length gray", 0, 11, 0, 0, 0, 1, 500, 8, 0x20, 0, 0},
    {"run-length gray 16 bottom-up", 0, 11, 0, 0, 0, 33, 33, 16, 0x00, 0, 0},
    {"run-length mapped", 1, 9, 0, 100, 24, 250, 3, 8, 0x20, 0, 0},
    {"run-length mapped bottom-up", 1, 9, 2, 100, 15, 40, 40, 16, 0x00, 0, 0},
    {"truncated rows", 0, 2, 0, 0, 0, 5, 3, 24, 0x00, 0, 1},
    {"truncated rows top-down", 0, 3, 0, 0, 0, 9, 9, 8, 0x20, 0, 30},
    {"truncated run-length top-down", 0, 10, 0, 0, 0, 100, 20, 24, 0x20, 0, 400},
    {"truncated run-length bottom-up", 0, 10, 0, 0, 0, 100, 20, 24, 0x00, 0, 400},
    {"truncated run-length, far too short", 0, 11, 0, 0, 0, 500, 500, 8, 0x00, 0, 10000},
    {"truncated 5-5-5 palette", 1, 1, 0, 300, 16, 2, 2, 16, 0x00, 0, 600},
    {"truncated palette", 1, 1, 0, 300, 24, 2, 2, 8, 0x00, 0, 600},
    {"palette of no entries", 1, 1, 0, 0, 24, 2, 2, 8, 0x00, 0, 0},
    {"palette with true-color type", 0, 1, 0, 0, 24, 2, 2, 8, 0x00, 0, 0},
    {"mapped 24-bit indices", 1, 1, 0, 4, 24, 2, 2, 24, 0x00, 0, 0},
    {"depth of 12 bits", 0, 2, 0, 0, 0, 2, 2, 12, 0x00, 0, 0},
    {"zero width", 0, 2, 0, 0, 0, 0, 2, 24, 0x00, 0, 0},
};

}  // namespace

// Failures are compared by message as well, so for these files the decoder's wording has to match
// stb's reason behind the common prefix.
TEST(DecodeTga, GeneratedFilesDecodeAsTheReferenceDid) {
  for (const Generated& g : generated_cases) {
    const auto bytes = generated_file(g);
    EXPECT_EQ(hueloom::testing::sampled_outcome(decode_whole(ImageFormat::Tga, bytes)), stb_outcome(bytes)) << g.label;
  }
}

TEST(DecodeTgaStreamed, GeneratedFilesStreamAsTheWholeImage) {
  for (const Generated& g : generated_cases) {
    hueloom::testing::expect_streamed_as_whole(generated_file(g), ImageFormat::Tga, g.label);
  }
}

// TGA stores blue first, so 1, 2, 3 comes out as 3, 2, 1. The gray image is one pixel wide, so its
// run spans two rows; the file order 9, 9, 7 is bottom-up and becomes 7, 9, 9.
TEST(DecodeTga, TrueColorAndGray) {
  const auto rgb = decode_whole(ImageFormat::Tga, tga_header(2, 2, 1, 24, 0x20).raw({1, 2, 3, 4, 5, 6}).bytes);
  ASSERT_TRUE(rgb) << rgb.error().message;
  EXPECT_EQ(rgb->layout, PixelLayout::Rgb8);
  EXPECT_EQ(rgb->data, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
  // Bottom-up rows; run-length coded: a run of two 9s, then a literal 7.
  const auto gray = decode_whole(ImageFormat::Tga, tga_header(11, 1, 3, 8, 0).raw({0x81, 9, 0x00, 7}).bytes);
  ASSERT_TRUE(gray) << gray.error().message;
  EXPECT_EQ(gray->layout, PixelLayout::Gray8);
  EXPECT_EQ(gray->data, (std::vector<std::uint8_t>{7, 9, 9}));
}

// The short files fail at different points: no pixels at all, 9 of 12 raw bytes, a run covering 2
// of 4 pixels, and 10 of the 18 header bytes. The 65535 x 65535 file has no pixel data either, so
// its size must be refused before the missing data is noticed.
TEST(DecodeTga, Errors) {
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {tga_header(2, 2, 1, 24, 0).bytes, "Format error decoding Tga: pixel data is truncated"},
      {tga_header(2, 2, 2, 24, 0).zeros(9).bytes, "Format error decoding Tga: pixel data is truncated"},
      {tga_header(10, 2, 2, 24, 0).raw({0x81, 1, 2, 3}).bytes, "Format error decoding Tga: pixel data is truncated"},
      {std::vector<std::uint8_t>(10, 0), "Format error decoding Tga: header is truncated"},
      {tga_header(99, 1, 1, 24, 0).zeros(3).bytes, "Format error decoding Tga: image type is invalid"},
      {ByteBuilder{}.raw({0, 2, 2}).zeros(15).bytes, "Format error decoding Tga: color-map type is invalid"},
      // Declared size over the bound fails before anything is allocated.
      {tga_header(2, 65535, 65535, 32, 0).bytes, "Image is too large"},
  };
  for (const auto& c : cases) {
    const auto result = decode_whole(ImageFormat::Tga, c.bytes);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message, c.message);
  }
}
