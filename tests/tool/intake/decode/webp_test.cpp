// The WebP decoder: layouts, the first frame of an animation, and the size
// check on headers alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <webp/demux.h>
#include <webp/encode.h>

#include "decoder_checks.hpp"
#include "main/intake/decode/formats.hpp"
#include "main/intake/resample/resampling_sink.hpp"
#include "streamed_checks.hpp"
#include "whole_image.hpp"

using namespace hueloom;
using hueloom::testing::decode_whole;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes webp_file(const std::string& name) {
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
  hueloom::testing::expect_layouts(ImageFormat::WebP,
                                   {
                                       {"webp/valid/test.webp", PixelLayout::Rgb8},           // lossy
                                       {"webp/valid/lossy_alpha1.webp", PixelLayout::Rgba8},  // lossy + ALPH
                                       {"webp/valid/lossless1.webp", PixelLayout::Rgba8},
                                       {"webp/valid/iss634.webp", PixelLayout::Rgba8},  // animated
                                   });
}

TEST(DecodeWebP, AnimationGivesItsFirstFrameOnTheCanvas) {
  const auto image = decode_whole(ImageFormat::WebP, webp_file("valid/AnimatedTest.webp"));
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
  EXPECT_EQ(decode_whole(ImageFormat::WebP, lossless).error().message, "Image is too large");
  // An extended header for an animation on a 60000 x 60000 canvas.
  const Bytes extended = riff("VP8X", {0x02, 0, 0, 0, 0x5F, 0xEA, 0x00, 0x5F, 0xEA, 0x00});
  EXPECT_EQ(decode_whole(ImageFormat::WebP, extended).error().message, "Image is too large");
}

// A chunk with its header and the padding byte of an odd size.
Bytes chunk(const char* fourcc, const Bytes& body) {
  Bytes out(fourcc, fourcc + 4);
  put32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) out.push_back(0);
  return out;
}

void put24(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 24; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The 1x1 lossless image of an animation's frame.
const Bytes one_pixel = chunk("VP8L", {0x2F, 0, 0, 0, 0x10, 0x07, 0x10, 0x11, 0x11, 0x88, 0x88, 0xFE, 0x07, 0x00});

// An animation on a `width` x `height` canvas whose one frame holds the
// image `chunks` (ALPH, VP8 or VP8L) at (2 * `x`, 2 * `y`).
Bytes animation(std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y,
                const Bytes& chunks = one_pixel) {
  Bytes vp8x = {0x02, 0, 0, 0};
  put24(vp8x, width - 1);
  put24(vp8x, height - 1);
  Bytes anmf;
  for (const std::uint32_t v : {x, y, 0u, 0u, 100u}) put24(anmf, v);
  anmf.push_back(0);
  anmf.insert(anmf.end(), chunks.begin(), chunks.end());
  Bytes body = {'W', 'E', 'B', 'P'};
  for (const Bytes& c : {chunk("VP8X", vp8x), chunk("ANIM", Bytes(6)), chunk("ANMF", anmf)}) {
    body.insert(body.end(), c.begin(), c.end());
  }
  Bytes out = {'R', 'I', 'F', 'F'};
  put32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The image chunks of a still file: what follows the RIFF header and the
// VP8X chunk, if there is one.
Bytes image_chunks(const Bytes& file) {
  std::size_t at = 12;
  if (std::equal(file.begin() + 12, file.begin() + 16, "VP8X")) at += 18;
  return Bytes(file.begin() + static_cast<long>(at), file.end());
}

// A still image encoded by libwebp from a pattern with alpha.
Bytes encoded(int width, int height, bool lossless, bool alpha) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? i / 7 : i * 13);
  std::uint8_t* out = nullptr;
  const int stride = width * 4;
  const std::size_t size = lossless ? WebPEncodeLosslessRGBA(pixels.data(), width, height, stride, &out)
                           : alpha  ? WebPEncodeRGBA(pixels.data(), width, height, stride, 80, &out)
                                    : 0;
  Bytes bytes(out, out + size);
  WebPFree(out);
  if (!lossless && !alpha) {
    // Opaque: the RGB of the pattern.
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      if (i % 4 != 3) rgb.push_back(pixels[i]);
    }
    const std::size_t rgb_size = WebPEncodeRGB(rgb.data(), width, height, width * 3, 80, &out);
    bytes.assign(out, out + rgb_size);
    WebPFree(out);
  }
  return bytes;
}

Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST(DecodeWebP, StreamedImageIsTheWholeOne) {
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"lossy", encoded(600, 5, false, false)},
      {"lossy with alpha", encoded(3, 530, false, true)},
      {"lossless", encoded(517, 9, true, true)},
      {"animation", animation(600, 600, 100, 100)},
      {"animation, frame in the corner", animation(3, 3, 1, 1)},
      {"animation, frame of rows cut short",
       animation(600, 20, 3, 2, cut(image_chunks(encoded(400, 9, true, true)), 90))},
      {"cut short", cut(encoded(600, 40, false, false), 300)},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    hueloom::testing::expect_streamed_as_whole(c.bytes, ImageFormat::WebP, c.name);
  }
}

TEST(DecodeWebP, AnimationFrameIsTheOneLibwebpComposes) {
  // libwebp's animation decoder is the reference: its first canvas.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"lossy frame inside", animation(40, 30, 3, 5, image_chunks(encoded(17, 9, false, false)))},
      {"lossy frame with alpha", animation(20, 21, 0, 1, image_chunks(encoded(20, 19, false, true)))},
      {"lossless frame at the corner", animation(64, 33, 24, 8, image_chunks(encoded(16, 17, true, true)))},
      {"whole canvas", animation(9, 7, 0, 0, image_chunks(encoded(9, 7, true, true)))},
      {"one pixel", animation(5, 3, 2, 1)},
      {"corpus", webp_file("valid/AnimatedTest.webp")},
      {"corpus, iss634", webp_file("valid/iss634.webp")},
  };
  for (const auto& c : cases) {
    WebPAnimDecoderOptions options;
    ASSERT_TRUE(WebPAnimDecoderOptionsInit(&options));
    const WebPData data{c.bytes.data(), c.bytes.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    ASSERT_NE(decoder, nullptr) << c.name;
    WebPAnimInfo info;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    ASSERT_TRUE(WebPAnimDecoderGetInfo(decoder, &info) && WebPAnimDecoderGetNext(decoder, &canvas, &timestamp));
    const Bytes expected(canvas, canvas + std::size_t{info.canvas_width} * info.canvas_height * 4);
    WebPAnimDecoderDelete(decoder);
    const auto image = decode_whole(ImageFormat::WebP, c.bytes);
    ASSERT_TRUE(image) << c.name << ": " << image.error().message;
    EXPECT_EQ(image->data, expected) << c.name;
  }
}

TEST(DecodeWebP, FrameAndLibraryBuffersBeyondTheBudgetAreRefusedAtOnce) {
  // Without decoding: an animation whose first frame, a lossless header,
  // declares 8000 x 8000 (the canvas rows it covers and libwebp's ARGB
  // pixels), and a still lossless header declaring 7300 x 7300 with alpha.
  auto lossless_header = [](std::uint32_t side) {
    Bytes header = {0x2F};
    put32(header, (side - 1) | ((side - 1) << 14) | (1u << 28));
    return header;
  };
  for (const Bytes& bytes :
       {animation(8000, 8000, 0, 0, chunk("VP8L", lossless_header(8000))), riff("VP8L", lossless_header(7300))}) {
    ResamplingSink sink(hueloom::testing::held_frame_limits, RowOverlap::Inline);
    const SinkResult decoded = decode_into(bytes, ImageFormat::WebP, sink);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message, "Image is too large");
  }
}

TEST(DecodeWebP, Rejections) {
  EXPECT_EQ(decode_whole(ImageFormat::WebP, Bytes{}).error().message, "Format error decoding WebP: invalid parameter");
  Bytes wave = webp_file("valid/test.webp");
  std::copy_n("WAVE", 4, wave.begin() + 8);
  EXPECT_EQ(decode_whole(ImageFormat::WebP, wave).error().message, "Format error decoding WebP: bitstream error");
  Bytes cut = webp_file("valid/test.webp");
  cut.resize(2000);
  EXPECT_EQ(decode_whole(ImageFormat::WebP, cut).error().message, "Format error decoding WebP: not enough data");
}

}  // namespace
