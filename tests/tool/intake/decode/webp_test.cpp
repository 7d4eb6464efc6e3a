// The WebP decoder: layouts, the first frame of an animation, and the size
// check on headers alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_checks.hpp"
#include "main/intake/decode/webp.hpp"

using namespace hueloom;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes corpus(const std::string& name) {
  return hueloom::testing::corpus_bytes("webp/" + name);
}

void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A RIFF/WEBP file holding one chunk.
Bytes riff(const char* fourcc, const Bytes& body) {
  Bytes out = {'R', 'I', 'F', 'F'};
  put32(out, static_cast<std::uint32_t>(12 + body.size()));
  out.insert(out.end(), {'W', 'E', 'B', 'P'});
  out.insert(out.end(), fourcc, fourcc + 4);
  put32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(DecodeWebP, LayoutFollowsAlpha) {
  hueloom::testing::expect_layouts(decode_webp,
                                   {
                                       {"webp/valid/test.webp", PixelLayout::Rgb8},           // lossy
                                       {"webp/valid/lossy_alpha1.webp", PixelLayout::Rgba8},  // lossy + ALPH
                                       {"webp/valid/lossless1.webp", PixelLayout::Rgba8},
                                       {"webp/valid/iss634.webp", PixelLayout::Rgba8},  // animated
                                   });
}

TEST(DecodeWebP, AnimationGivesItsFirstFrameOnTheCanvas) {
  const auto image = decode_webp(corpus("valid/AnimatedTest.webp"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 400u);
  EXPECT_EQ(image->height, 400u);
  bool opaque = false;
  for (std::size_t i = 3; i < image->data.size(); i += 4) opaque |= image->data[i] == 255;
  EXPECT_TRUE(opaque);
}

TEST(DecodeWebP, HugeDeclaredSizeFailsBeforeDecoding) {
  // A lossless header declaring 16384 x 16384 with alpha (1 GiB of RGBA).
  const Bytes lossless = riff("VP8L", {0x2F, 0xFF, 0xFF, 0xFF, 0x1F});
  EXPECT_EQ(decode_webp(lossless).error().message, "Image is too large");
  // An extended header for an animation on a 60000 x 60000 canvas.
  const Bytes extended = riff("VP8X", {0x02, 0, 0, 0, 0x5F, 0xEA, 0x00, 0x5F, 0xEA, 0x00});
  EXPECT_EQ(decode_webp(extended).error().message, "Image is too large");
}

TEST(DecodeWebP, Rejections) {
  EXPECT_EQ(decode_webp(Bytes{}).error().message, "Format error decoding WebP: invalid parameter");
  Bytes wave = corpus("valid/test.webp");
  std::copy_n("WAVE", 4, wave.begin() + 8);
  EXPECT_EQ(decode_webp(wave).error().message, "Format error decoding WebP: bitstream error");
  Bytes cut = corpus("valid/test.webp");
  cut.resize(2000);
  EXPECT_EQ(decode_webp(cut).error().message, "Format error decoding WebP: not enough data");
}

}  // namespace
