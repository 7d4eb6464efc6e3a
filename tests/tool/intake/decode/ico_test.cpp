/*
 * Builds icon files in memory and checks what the Ico decoder makes of them: which entry it picks,
 * how the AND mask turns into alpha, and which message a malformed file gives. Bitmaps come from
 * dib_bytes or are written by hand, then ico_bytes wraps them in a directory. Most tests decode
 * the whole image; the memory budget test goes through the streamed path instead.
 */
#include "whole_image.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dib_builder.hpp"
#include "streamed_checks.hpp"

using namespace hueloom;
using hueloom::testing::ByteBuilder;
using hueloom::testing::decode_whole;
using hueloom::testing::dib_bytes;
using hueloom::testing::DibLayout;

namespace {

// One directory entry and its image data. The size and depth are written to the directory as given
// and never checked against `data`, so a test can make the two disagree.
struct IconEntry {
  std::uint8_t width, height;
  std::uint16_t bits;
  std::vector<std::uint8_t> data;
};

// Offsets count from the start of the file, so the first image follows the 6-byte header and 16
// bytes per entry: with two entries it starts at 38, and each later one starts where the previous
// ends.
std::vector<std::uint8_t> ico_bytes(const std::vector<IconEntry>& entries) {
  ByteBuilder b;
  b.le16(0).le16(1).le16(static_cast<std::uint32_t>(entries.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const IconEntry& e : entries) {
    b.raw({e.width, e.height, 0, 0}).le16(1).le16(e.bits).le32(static_cast<std::uint32_t>(e.data.size())).le32(offset);
    offset += static_cast<std::uint32_t>(e.data.size());
  }
  // The data must go out in the order of the directory, since the offsets above were summed in
  // that order.
  for (const IconEntry& e : entries) b.bytes.insert(b.bytes.end(), e.data.begin(), e.data.end());
  return b.bytes;
}

// A 2x2 icon bitmap of 8-bit indices; the header's height counts the AND
// mask, which follows the pixels (rows bottom-up, padded to 32 bits).
std::vector<std::uint8_t> icon_2x2_8bit(std::uint32_t color, std::uint8_t mask_bottom, std::uint8_t mask_top) {
  // All pixel indices are 0, so every pixel has `color` and only the mask bytes can tell pixels
  // apart.
  return dib_bytes({2, 4, 8, 0, {color}, {}, {0, 0, 0, 0, 0, 0, 0, 0, mask_bottom, 0, 0, 0, mask_top, 0, 0, 0}});
}

}  // namespace

TEST(DecodeIco, LargestEntryWithAndMaskAsAlpha) {
  const auto small = dib_bytes({1, 2, 32, 0, {}, {}, {9, 9, 9, 255, 0, 0, 0, 0}});
  // Bottom row: left pixel transparent (mask bit set); top row opaque.
  const auto large = icon_2x2_8bit(0x102030, 0x80, 0x00);
  const auto image = decode_whole(ImageFormat::Ico, ico_bytes({{1, 1, 32, small}, {2, 2, 8, large}}));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 2u);
  EXPECT_EQ(image->layout, PixelLayout::Rgba8);
  // Rows come out top first, so the masked pixel, stored in the first mask row, is the third here.
  // It keeps its colour and only its alpha is 0.
  EXPECT_EQ(image->data, (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 255, 0x10, 0x20, 0x30, 255,  //
                                                    0x10, 0x20, 0x30, 0, 0x10, 0x20, 0x30, 255}));
}

TEST(DecodeIco, TiesGoToMoreBitsThenToTheFirst) {
  const auto first = icon_2x2_8bit(0x111111, 0, 0);
  const auto second = icon_2x2_8bit(0x222222, 0, 0);
  // Both bitmaps are 8-bit; only the directory's 24 against 8 can make the second one win.
  const auto deeper = decode_whole(ImageFormat::Ico, ico_bytes({{2, 2, 8, first}, {2, 2, 24, second}}));
  ASSERT_TRUE(deeper) << deeper.error().message;
  EXPECT_EQ(deeper->data[0], 0x22);
  const auto same = decode_whole(ImageFormat::Ico, ico_bytes({{2, 2, 8, first}, {2, 2, 8, second}}));
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_EQ(same->data[0], 0x11);
}

TEST(DecodeIco, BrokenPngEntryNamesTheIcon) {
  // The PNG signature and three more bytes, too few for even a chunk's length field.
  const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0};
  const auto result = decode_whole(ImageFormat::Ico, ico_bytes({{0, 0, 32, png}}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message.rfind("Format error decoding Ico: embedded PNG image", 0), 0u)
      << result.error().message;
}

TEST(DecodeIco, HeldBitmapMustFitTheMemoryBudget) {
  // A bitmap entry of 11000 x 11000 RLE8 pixels (the header's height counts
  // the AND mask) that ends at once: 484 MB of RGBA, refused from its header.
  const auto bitmap = ByteBuilder{}
                          .le32(40)
                          .le32(11000)
                          .le32(22000)
                          .le16(1)
                          .le16(8)
                          .le32(1)
                          .zeros(12)
                          .le32(1)
                          .le32(0)
                          .zeros(4)
                          .raw({0, 1})
                          .bytes;
  // The header's 22000 rows halve to 11000, and 11000 x 11000 x 4 bytes is 484,000,000.
  EXPECT_EQ(hueloom::testing::streamed_error(ico_bytes({{0, 0, 8, bitmap}}), ImageFormat::Ico,
                                             hueloom::testing::held_frame_limits),
            "Image is too large");
  EXPECT_EQ(hueloom::testing::streamed_error(ico_bytes({{2, 2, 8, icon_2x2_8bit(0, 0, 0)}}), ImageFormat::Ico), "");
}

TEST(DecodeIco, Errors) {
  auto past_end = ico_bytes({{2, 2, 8, icon_2x2_8bit(0, 0, 0)}});
  // Byte 18 is 6 + 12, the low byte of the first entry's offset: 22 becomes 255, beyond the end of
  // this small file.
  past_end[18] = 0xFF;                                // the entry's offset
  std::vector<std::uint8_t> many_entries(6 + 64, 0);  // 65535 entries declared, room for 4
  // The type must be 1, or the file would fail as a missing directory before its entry count
  // mattered.
  many_entries[2] = 1;
  many_entries[4] = many_entries[5] = 0xFF;
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {ByteBuilder{}.le16(0).le16(3).le16(1).bytes, "Format error decoding Ico: missing icon directory"},
      {ByteBuilder{}.le16(0).le16(1).le16(0).bytes, "Format error decoding Ico: icon has no images"},
      {many_entries, "Format error decoding Ico: icon directory is truncated"},
      {past_end, "Format error decoding Ico: image data lies outside the file"},
      {ico_bytes({{2, 2, 8, dib_bytes({2, 4, 8, 0, {0}, {}, {0, 0, 0, 0, 0, 0, 0, 0}})}}),
       "Format error decoding Ico: AND mask is truncated"},
  };
  for (const auto& c : cases) {
    const auto result = decode_whole(ImageFormat::Ico, c.bytes);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message, c.message);
  }
}
