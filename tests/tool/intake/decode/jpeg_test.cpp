// The Jpeg decoder: output layouts, Adobe CMYK, damaged data that libjpeg
// still renders, and the bounds on size, coefficients and scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "decoder_checks.hpp"
#include "streamed_checks.hpp"
#include "whole_image.hpp"

using namespace hueloom;
using hueloom::testing::decode_whole;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes jpeg_file(const std::string& name) {
  return hueloom::testing::corpus_bytes("jpeg/" + name);
}

/// Appends a marker segment: the marker, the length, the payload.
void add_segment(Bytes& out, std::uint8_t marker, const Bytes& payload) {
  const std::size_t length = payload.size() + 2;
  out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  out.insert(out.end(), payload.begin(), payload.end());
}

/// Entropy-coded bytes of `codes` (value, bit length), with 0xFF stuffed
/// and the last byte padded with ones.
Bytes entropy_bytes(const std::vector<std::pair<unsigned, int>>& codes) {
  Bytes out;
  std::uint64_t bits = 0;
  int count = 0;
  auto put_byte = [&](std::uint8_t byte) {
    out.push_back(byte);
    if (byte == 0xFF) out.push_back(0);
  };
  for (const auto& [value, length] : codes) {
    bits = (bits << length) | value;
    for (count += length; count >= 8; count -= 8) put_byte(static_cast<std::uint8_t>(bits >> (count - 8)));
  }
  if (count > 0) put_byte(static_cast<std::uint8_t>((bits << (8 - count)) | ((1u << (8 - count)) - 1)));
  return out;
}

/// A progressive gray Jpeg of `width` x `height` whose `scans` scans are
/// all the same AC scan, which codes every block as end-of-band runs: a
/// few bytes per scan, each a pass over the whole image.
Bytes empty_scans_jpeg(std::uint16_t width, std::uint16_t height, int scans) {
  Bytes out = {0xFF, 0xD8};
  Bytes quantization(65, 1);
  quantization[0] = 0;
  add_segment(out, 0xDB, quantization);
  add_segment(out, 0xC2,
              {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
               static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 1, 1, 0x11, 0});
  // AC table 0: a run of 2^14 or more blocks (symbol 0xE0) in one bit, the
  // shorter runs (0x00 to 0xD0) in five.
  Bytes table = {0x10, 1, 0, 0, 0, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0};
  for (std::uint8_t r = 0; r < 14; ++r) table.push_back(static_cast<std::uint8_t>(r << 4));
  add_segment(out, 0xC4, table);
  std::vector<std::pair<unsigned, int>> codes;
  for (std::uint64_t left = std::uint64_t{(width + 7u) / 8} * ((height + 7u) / 8); left > 0;) {
    const auto run = static_cast<unsigned>(std::min<std::uint64_t>(left, 32767));
    const int r = std::bit_width(run) - 1;
    codes.emplace_back(r == 14 ? 0u : 0b10000u + static_cast<unsigned>(r), r == 14 ? 1 : 5);
    if (r > 0) codes.emplace_back(run - (1u << r), r);
    left -= run;
  }
  Bytes scan;
  add_segment(scan, 0xDA, {1, 1, 0x00, 1, 63, 0});
  const Bytes data = entropy_bytes(codes);
  scan.insert(scan.end(), data.begin(), data.end());
  for (int i = 0; i < scans; ++i) out.insert(out.end(), scan.begin(), scan.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

TEST(DecodeJpeg, LayoutPerColourSpace) {
  hueloom::testing::expect_layouts(ImageFormat::Jpeg,
                                   {
                                       {"jpeg/valid/baseline-32x32x8_grayscale.jpg", PixelLayout::Gray8},
                                       {"jpeg/valid/baseline-32x32x8_ycbcr.jpg", PixelLayout::Rgb8},
                                       {"jpeg/valid/baseline-32x32x8_rgb.jpg", PixelLayout::Rgb8},
                                       {"jpeg/valid/baseline-32x32x8_cmyk.jpg", PixelLayout::Rgb8},
                                       {"jpeg/valid/pil_sample_cmyk.jpg", PixelLayout::Rgb8},  // YCCK
                                       {"jpeg/valid/testimgari.jpg", PixelLayout::Rgb8},       // arithmetic coding
                                       {"jpeg/valid/testimgint.jpg", PixelLayout::Rgb8},       // progressive
                                   });
}

TEST(DecodeJpeg, AdobeCmykIsInverted) {
  // The top-left pixel of this Photoshop sample is pure magenta + yellow ink.
  const auto image = decode_whole(ImageFormat::Jpeg, jpeg_file("valid/pil_sample_cmyk.jpg"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_GT(image->data[0], 230);
  EXPECT_LT(image->data[1], 60);
  EXPECT_LT(image->data[2], 60);
}

TEST(DecodeJpeg, DataCutShortStillGivesAnImage) {
  const auto image = decode_whole(ImageFormat::Jpeg, jpeg_file("invalid/truncated_jpeg.jpg"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 100u);
}

TEST(DecodeJpeg, HugeDeclaredSizeFailsBeforeDecoding) {
  // SOI, a baseline frame of 60000 x 60000 with three components, SOS.
  const Bytes header = {0xFF, 0xD8, 0xFF, 0xC0, 0,    17, 8,  0xEA, 0x60, 0xEA, 0x60, 3, 1, 0x11, 0, 2,  0x11, 0,
                        3,    0x11, 0,    0xFF, 0xDA, 0,  12, 3,    1,    0,    2,    0, 3, 0,    0, 63, 0};
  EXPECT_EQ(decode_whole(ImageFormat::Jpeg, header).error().message, "Image is too large");
}

TEST(DecodeJpeg, ProgressiveWorkingMemoryIsBounded) {
  // Progressive gray frames of 20000 x 20000 and 11000 x 11000: their 400
  // and 121 MB of pixels pass the size check, but libjpeg would hold 800
  // and 242 MB of coefficients, over the memory budget.
  for (const std::uint8_t side : {0x4E, 0x2A}) {  // 0x4E20 = 20000, 0x2AF8 = 11000
    const std::uint8_t low = side == 0x4E ? 0x20 : 0xF8;
    const Bytes header = {0xFF, 0xD8, 0xFF, 0xC2, 0, 11, 8, side, low, side, low, 1, 1,
                          0x11, 0,    0xFF, 0xDA, 0, 8,  1, 1,    0,   0,    0,   0};
    EXPECT_EQ(decode_whole(ImageFormat::Jpeg, header, {}, hueloom::testing::held_frame_limits).error().message,
              "Image is too large")
        << int{side};
  }
}

TEST(DecodeJpeg, ScansAreBoundedWithTheImageSize) {
  // Empty scans cost a few bytes each and a pass over the image: their
  // number is bounded by 2^32 / pixels, and by 1000.
  const struct {
    std::uint16_t width, height;
    int scans;
    const char* expected;  ///< the error, or "" for an image
  } cases[] = {
      {64, 64, 1000, ""},
      {64, 64, 1001, "Format error decoding Jpeg: more than 1000 scans"},
      {4096, 4096, 256, ""},
      {4096, 4096, 257, "Format error decoding Jpeg: more than 256 scans for an image of 4096 x 4096 pixels"},
  };
  for (const auto& c : cases) {
    const auto image = decode_whole(ImageFormat::Jpeg, empty_scans_jpeg(c.width, c.height, c.scans));
    const std::string label =
        std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(c.scans) + " scans";
    EXPECT_EQ(image ? "" : image.error().message, c.expected) << label;
  }
}

TEST(DecodeJpeg, EndlessProgressiveScansAreCut) {
  // The last scan of a progressive file repeated a thousand times: libjpeg
  // would accept every repeat.
  const Bytes file = jpeg_file("valid/progressive_huffman-32x32x8_grayscale_spectral_all.jpg");
  const std::size_t last_scan = 1842, end_marker = file.size() - 2;
  Bytes bloated(file.begin(), file.begin() + last_scan);
  for (int i = 0; i < 1000; ++i) bloated.insert(bloated.end(), file.begin() + last_scan, file.begin() + end_marker);
  bloated.insert(bloated.end(), {0xFF, 0xD9});
  EXPECT_EQ(decode_whole(ImageFormat::Jpeg, bloated).error().message,
            "Format error decoding Jpeg: more than 1000 scans");
}

TEST(DecodeJpeg, Rejections) {
  EXPECT_EQ(decode_whole(ImageFormat::Jpeg, Bytes{}).error().message, "Format error decoding Jpeg: Empty input file");
  EXPECT_EQ(decode_whole(ImageFormat::Jpeg, Bytes{0x89, 'P', 'N', 'G'}).error().message,
            "Format error decoding Jpeg: Not a JPEG file: starts with 0x89 0x50");
}

}  // namespace
