// The Gif decoder on files built here: the first image drawn onto the
// logical screen with clipping and transparency, and the bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "streamed_checks.hpp"
#include "whole_image.hpp"

using namespace hueloom;
using hueloom::testing::decode_whole;

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A screen with a four-colour table: red, green, blue, white.
Bytes gif_header(unsigned width, unsigned height) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  put16(out, width);
  put16(out, height);
  out.insert(out.end(), {0xF1, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
  return out;
}

// An image descriptor and LZW data for `pixels` (indices 0-3). A clear code
// after every two pixels keeps the codes at 3 bits. `flags` is the
// descriptor's packed byte (0x40: interlaced).
void put_image(Bytes& out, unsigned left, unsigned top, unsigned width, unsigned height, const Bytes& pixels,
               std::uint8_t flags = 0) {
  out.push_back(',');
  put16(out, left);
  put16(out, top);
  put16(out, width);
  put16(out, height);
  out.insert(out.end(), {flags, 2});
  Bytes lzw;
  unsigned bits = 0, count = 0;
  auto code = [&](unsigned c) {
    bits |= c << count;
    for (count += 3; count >= 8; count -= 8, bits >>= 8) lzw.push_back(static_cast<std::uint8_t>(bits));
  };
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (i % 2 == 0) code(4);
    code(pixels[i]);
  }
  code(5);
  if (count > 0) lzw.push_back(static_cast<std::uint8_t>(bits));
  for (std::size_t at = 0; at < lzw.size(); at += 255) {  // in blocks of up to 255 bytes
    const std::size_t size = std::min<std::size_t>(255, lzw.size() - at);
    out.push_back(static_cast<std::uint8_t>(size));
    out.insert(out.end(), lzw.begin() + static_cast<long>(at), lzw.begin() + static_cast<long>(at + size));
  }
  out.insert(out.end(), {0, ';'});
}

TEST(DecodeGif, FirstImageDrawnOntoScreenClippedWithTransparency) {
  Bytes file = gif_header(3, 2);
  file.insert(file.end(), {'!', 0xF9, 4, 1, 0, 0, 3, 0});  // transparent index 3
  // A 3x2 image at (1, 1): only its first row's first two pixels are on screen.
  put_image(file, 1, 1, 3, 2, {0, 1, 3, 2, 2, 2});
  const auto image = decode_whole(ImageFormat::Gif, file);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->layout, PixelLayout::Rgba8);
  const Bytes expected = {0, 0, 0, 0, 0,   0, 0, 0,   0, 0,   0, 0,  // row 0: not covered
                          0, 0, 0, 0, 255, 0, 0, 255, 0, 255, 0, 255};
  EXPECT_EQ(image->data, expected);
}

TEST(DecodeGif, RowsAfterTheLastOneOnScreenAreNotDecoded) {
  // Each image is far larger than the screen, and its data ends after the
  // last row that lands on the screen: the rest is never read.
  const struct {
    const char* name;
    unsigned left, top, width, height;
    Bytes pixels;
    std::uint8_t flags;
    Bytes expected;
  } cases[] = {
      {"rows below", 0, 0, 2, 60000, {0, 1}, 0, {255, 0, 0, 255, 0, 255, 0, 255}},
      {"interlaced rows below", 0, 0, 2, 60000, {2, 3}, 0x40, {0, 0, 255, 255, 255, 255, 255, 255}},
      {"right of the screen", 2, 0, 60000, 60000, {}, 0x40, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"below the screen", 0, 1, 2, 60000, {}, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Bytes file = gif_header(2, 1);
    put_image(file, c.left, c.top, c.width, c.height, c.pixels, c.flags);
    const auto image = decode_whole(ImageFormat::Gif, file);
    ASSERT_TRUE(image) << c.name << ": " << image.error().message;
    EXPECT_EQ(image->data, c.expected) << c.name;
  }
}

TEST(DecodeGif, TransparentIndexKeepsItsColorWithAlphaZero) {
  Bytes file = gif_header(2, 1);
  file.insert(file.end(), {'!', 0xF9, 4, 1, 0, 0, 1, 0});  // transparent index 1
  put_image(file, 0, 0, 2, 1, {1, 2});
  const auto image = decode_whole(ImageFormat::Gif, file);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->data, (Bytes{0, 255, 0, 0, 0, 0, 255, 255}));
}

TEST(DecodeGif, EmptyInputIsAFormatError) {
  const auto image = decode_whole(ImageFormat::Gif, {});
  ASSERT_FALSE(image);
  EXPECT_TRUE(image.error().message.starts_with("Format error decoding Gif")) << image.error().message;
}

TEST(DecodeGif, HugeScreenFailsBeforeDecoding) {
  Bytes file = gif_header(60000, 60000);
  put_image(file, 0, 0, 1, 1, {0});
  EXPECT_EQ(decode_whole(ImageFormat::Gif, file).error().message, "Image is too large");
}

TEST(DecodeGif, EndlessExtensionsBeforeTheImageAreCut) {
  Bytes file = gif_header(1, 1);
  for (int i = 0; i < 5000; ++i) file.insert(file.end(), {'!', 0xFE, 1, 'x', 0});  // comments
  put_image(file, 0, 0, 1, 1, {0});
  EXPECT_EQ(decode_whole(ImageFormat::Gif, file).error().message,
            "Format error decoding Gif: too many extension blocks before the first image");
}

TEST(DecodeGif, Rejections) {
  EXPECT_EQ(decode_whole(ImageFormat::Gif, gif_header(0, 5)).error().message,
            "Format error decoding Gif: empty logical screen");
  Bytes no_image = gif_header(1, 1);
  no_image.push_back(';');
  EXPECT_EQ(decode_whole(ImageFormat::Gif, no_image).error().message,
            "Format error decoding Gif: no image in the file");
  EXPECT_EQ(decode_whole(ImageFormat::Gif, Bytes{'G', 'I', 'F'}).error().message,
            "Format error decoding Gif: Failed to read from given file");
  // No bytes at all, as an empty span without a data pointer.
  EXPECT_EQ(decode_whole(ImageFormat::Gif, {}).error().message,
            "Format error decoding Gif: Failed to read from given file");
}

TEST(DecodeGif, StreamedRowsAreThoseOfTheWholeScreen) {
  // Screens wider than the resampler's 512 columns and frames at every
  // place: rows above and below the image, an image cut by the screen's
  // edges, interlaced passes, and data that ends too soon.
  auto pattern = [](std::size_t n) {
    Bytes pixels(n);
    for (std::size_t i = 0; i < n; ++i) pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 5) % 4);
    return pixels;
  };
  const struct {
    const char* name;
    unsigned screen_width, screen_height, left, top, width, height;
    std::uint8_t flags;
    std::size_t cut;  // bytes taken off the end of the file
  } cases[] = {
      {"whole screen", 600, 3, 0, 0, 600, 3, 0, 0},
      {"inside the screen", 700, 9, 40, 2, 500, 4, 0, 0},
      {"cut by the edges", 530, 6, 500, 3, 90, 9, 0, 0},
      {"interlaced", 520, 11, 0, 0, 520, 11, 0x40, 0},
      {"interlaced inside", 600, 13, 7, 1, 300, 10, 0x40, 0},
      {"interlaced, taller than the screen", 513, 5, 0, 0, 513, 40, 0x40, 0},
      {"outside the screen", 600, 2, 600, 0, 5, 5, 0, 0},
      {"data cut short", 600, 4, 0, 0, 600, 4, 0, 40},
      {"interlaced data cut short", 600, 9, 0, 0, 600, 9, 0x40, 40},
  };
  for (const auto& c : cases) {
    Bytes file = gif_header(c.screen_width, c.screen_height);
    put_image(file, c.left, c.top, c.width, c.height, pattern(std::size_t{c.width} * c.height), c.flags);
    file.resize(file.size() - c.cut);
    EXPECT_EQ(decode_whole(ImageFormat::Gif, file).has_value(), c.cut == 0) << c.name;
    hueloom::testing::expect_streamed_as_whole(file, ImageFormat::Gif, c.name);
  }
}

}  // namespace
