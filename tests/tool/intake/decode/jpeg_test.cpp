// The Jpeg decoder: output layouts, Adobe CMYK, damaged data that libjpeg
// still renders, and the bounds on size and scans.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_checks.hpp"
#include "main/intake/decode/jpeg.hpp"

using namespace hueloom;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes corpus(const std::string& name) {
  return hueloom::testing::corpus_bytes("jpeg/" + name);
}

TEST(DecodeJpeg, LayoutPerColourSpace) {
  hueloom::testing::expect_layouts(decode_jpeg,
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
  const auto image = decode_jpeg(corpus("valid/pil_sample_cmyk.jpg"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_GT(image->data[0], 230);
  EXPECT_LT(image->data[1], 60);
  EXPECT_LT(image->data[2], 60);
}

TEST(DecodeJpeg, DataCutShortStillGivesAnImage) {
  const auto image = decode_jpeg(corpus("invalid/truncated_jpeg.jpg"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 100u);
}

TEST(DecodeJpeg, HugeDeclaredSizeFailsBeforeDecoding) {
  // SOI, a baseline frame of 60000 x 60000 with three components, SOS.
  const Bytes header = {0xFF, 0xD8, 0xFF, 0xC0, 0,    17, 8,  0xEA, 0x60, 0xEA, 0x60, 3, 1, 0x11, 0, 2,  0x11, 0,
                        3,    0x11, 0,    0xFF, 0xDA, 0,  12, 3,    1,    0,    2,    0, 3, 0,    0, 63, 0};
  EXPECT_EQ(decode_jpeg(header).error().message, "Image is too large");
}

TEST(DecodeJpeg, ProgressiveWorkingMemoryIsBounded) {
  // A progressive gray frame of 20000 x 20000: its 400 MB of pixels pass
  // the size check, but libjpeg would need 800 MB of coefficients first.
  const Bytes header = {0xFF, 0xD8, 0xFF, 0xC2, 0, 11, 8, 0x4E, 0x20, 0x4E, 0x20, 1, 1,
                        0x11, 0,    0xFF, 0xDA, 0, 8,  1, 1,    0,    0,    0,    0};
  EXPECT_EQ(decode_jpeg(header).error().message, "Image is too large");
}

TEST(DecodeJpeg, EndlessProgressiveScansAreCut) {
  // The last scan of a progressive file repeated a thousand times: libjpeg
  // would accept every repeat.
  const Bytes file = corpus("valid/progressive_huffman-32x32x8_grayscale_spectral_all.jpg");
  const std::size_t last_scan = 1842, end_marker = file.size() - 2;
  Bytes bloated(file.begin(), file.begin() + last_scan);
  for (int i = 0; i < 1000; ++i) bloated.insert(bloated.end(), file.begin() + last_scan, file.begin() + end_marker);
  bloated.insert(bloated.end(), {0xFF, 0xD9});
  EXPECT_EQ(decode_jpeg(bloated).error().message, "Format error decoding Jpeg: more than 1000 scans");
}

TEST(DecodeJpeg, Rejections) {
  EXPECT_EQ(decode_jpeg(Bytes{}).error().message, "Format error decoding Jpeg: Empty input file");
  EXPECT_EQ(decode_jpeg(Bytes{0x89, 'P', 'N', 'G'}).error().message,
            "Format error decoding Jpeg: Not a JPEG file: starts with 0x89 0x50");
}

}  // namespace
