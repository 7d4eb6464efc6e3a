// The decoders on Debian's libraries for HEIF, AVIF and JPEG XL: files made
// losslessly from the PNG sources by Debian's encoders decode to the
// source's pixels, and the size check comes first (damaged data:
// damaged_data_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "streamed_checks.hpp"
#include "test_data.hpp"
#include "whole_image.hpp"

using namespace hueloom;
using hueloom::testing::decode_whole;
using hueloom::testing::rgba8;
using hueloom::testing::test_data_bytes;

namespace {

using Bytes = std::vector<std::uint8_t>;

/// The largest difference between two samples of `a` and `b`, which must
/// be of one size.
int largest_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int most = 0;
  for (std::size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int{a[i]} - int{b[i]}));
  return most;
}

TEST(ModernFormats, LosslessFilesDecodeToTheirSource) {
  // tests/data/README.md says how each file was made.
  const struct {
    const char* file;
    ImageFormat format;
    const char* source;
    PixelLayout layout;
    int tolerance;  ///< per sample
  } cases[] = {
      {"avif/tiles_lossless.avif", ImageFormat::Avif, "sources/tiles.png", PixelLayout::Rgb8, 0},
      {"avif/tiles_alpha_lossless.avif", ImageFormat::Avif, "sources/tiles_alpha.png", PixelLayout::Rgba8, 0},
      {"jxl/tiles_lossless.jxl", ImageFormat::Jxl, "sources/tiles.png", PixelLayout::Rgb8, 0},
      {"jxl/tiles_container.jxl", ImageFormat::Jxl, "sources/tiles.png", PixelLayout::Rgb8, 0},
      {"jxl/tiles_alpha_lossless.jxl", ImageFormat::Jxl, "sources/tiles_alpha.png", PixelLayout::Rgba8, 0},
      // libheif's lossless RGB path still rounds some samples by one.
      {"heif/tiles_lossless.heic", ImageFormat::Heif, "sources/tiles.png", PixelLayout::Rgb8, 1},
      {"heif/tiles_alpha_lossless.heic", ImageFormat::Heif, "sources/tiles_alpha.png", PixelLayout::Rgba8, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto source = decode_whole(ImageFormat::Png, test_data_bytes(c.source));
    const auto image = decode_whole(c.format, test_data_bytes(c.file));
    ASSERT_TRUE(source && image) << (image ? source.error().message : image.error().message);
    EXPECT_EQ(image->layout, c.layout);
    ASSERT_EQ(image->width, source->width);
    ASSERT_EQ(image->height, source->height);
    EXPECT_LE(largest_difference(rgba8(*image), rgba8(*source)), c.tolerance);
  }
}

TEST(ModernFormats, LossyFilesDecodeAsTheirLibraryConvertsThem) {
  // Each file beside the library's own RGB output of it, written by its
  // tool (heif-convert, avifdec -d 8; tests/data/README.md): the decoders
  // convert the library's YUV planes a strip of rows at a time, and must
  // come within one of the library's whole-frame conversion on every
  // chroma format, depth and range, the strips' edges included. libavif
  // converts each strip itself, so its strips give its frame exactly.
  const struct {
    const char* file;
    ImageFormat format;
    PixelLayout layout;
  } cases[] = {
      {"heif/plasma_420", ImageFormat::Heif, PixelLayout::Rgb8},
      {"heif/plasma_422", ImageFormat::Heif, PixelLayout::Rgb8},
      {"heif/plasma_444", ImageFormat::Heif, PixelLayout::Rgb8},
      {"heif/plasma_420_10bit", ImageFormat::Heif, PixelLayout::Rgb8},
      {"heif/plasma_444_10bit", ImageFormat::Heif, PixelLayout::Rgb8},
      {"heif/plasma_420_alpha", ImageFormat::Heif, PixelLayout::Rgba8},
      {"avif/plasma_400", ImageFormat::Avif, PixelLayout::Rgb8},
      {"avif/plasma_420", ImageFormat::Avif, PixelLayout::Rgb8},
      {"avif/plasma_422", ImageFormat::Avif, PixelLayout::Rgb8},
      {"avif/plasma_444", ImageFormat::Avif, PixelLayout::Rgb8},
      {"avif/plasma_420_limited", ImageFormat::Avif, PixelLayout::Rgb8},
      {"avif/plasma_420_bt709", ImageFormat::Avif, PixelLayout::Rgb8},
      {"avif/plasma_420_10bit", ImageFormat::Avif, PixelLayout::Rgb8},
      {"avif/plasma_422_12bit_limited", ImageFormat::Avif, PixelLayout::Rgb8},
      {"avif/plasma_420_alpha", ImageFormat::Avif, PixelLayout::Rgba8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string base = c.file;
    const bool heif = c.format == ImageFormat::Heif;
    const auto library =
        decode_whole(ImageFormat::Png, test_data_bytes(base + (heif ? "_libheif.png" : "_libavif.png")));
    const auto image = decode_whole(c.format, test_data_bytes(base + (heif ? ".heic" : ".avif")));
    ASSERT_TRUE(library && image) << (image ? library.error().message : image.error().message);
    EXPECT_EQ(image->layout, c.layout);
    ASSERT_EQ(image->width, library->width);
    ASSERT_EQ(image->height, library->height);
    EXPECT_LE(largest_difference(rgba8(*image), rgba8(*library)), heif ? 1 : 0);
  }
}

TEST(ModernFormats, HevcPictureConvertedInTheDecodeGivesLibheifsPlanesBitForBit) {
  // A single HEVC image is converted from libde265's picture inside the
  // decode; one whose container has a rotation (here by 0 degrees: an
  // "irot" in place of its "pixi", whose first byte is 0) goes through
  // libheif's own planes. Both must give the same bytes, at every chroma
  // format and depth.
  for (const char* name : {"plasma_square_420", "plasma_square_422", "plasma_square_444", "plasma_square_420_10bit"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = test_data_bytes(std::string("heif/") + name + ".heic");
    Bytes through_libheif = bytes;
    const std::string pixi = "pixi", irot = "irot";
    const auto at = std::search(through_libheif.begin(), through_libheif.end(), pixi.begin(), pixi.end());
    ASSERT_NE(at, through_libheif.end());
    std::copy(irot.begin(), irot.end(), at);
    const auto straight = decode_whole(ImageFormat::Heif, bytes);
    const auto planes = decode_whole(ImageFormat::Heif, through_libheif);
    ASSERT_TRUE(straight && planes) << (straight ? planes.error().message : straight.error().message);
    ASSERT_EQ(straight->width, planes->width);
    ASSERT_EQ(straight->height, planes->height);
    EXPECT_EQ(rgba8(*straight), rgba8(*planes));
  }
}

}  // namespace

namespace {

/// The fixture `name` with every "ispe" box (the declared image size of a
/// HEIF or AVIF item) set to `side` x `side`.
Bytes declaring_side(const std::string& name, std::uint32_t side) {
  Bytes bytes = test_data_bytes(name);
  const std::string tag = "ispe";
  for (auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end()); at != bytes.end();
       at = std::search(at + 4, bytes.end(), tag.begin(), tag.end())) {
    for (int field = 0; field < 2; ++field) {
      for (int i = 0; i < 4; ++i) at[8 + 4 * field + i] = static_cast<std::uint8_t>(side >> (24 - 8 * i));
    }
  }
  return bytes;
}

TEST(ModernFormats, HugeDeclaredSizeFailsBeforeDecoding) {
  // 15000 x 15000 at 4:4:4 is 675 MB of the library's planes, over a
  // budget of 512 MiB.
  DecodeLimits limits;
  limits.max_memory = 512ull << 20;
  EXPECT_EQ(
      decode_whole(ImageFormat::Avif, declaring_side("avif/tiles_lossless.avif", 15000), {}, limits).error().message,
      "Image is too large");
  EXPECT_EQ(
      decode_whole(ImageFormat::Heif, declaring_side("heif/tiles_lossless.heic", 15000), {}, limits).error().message,
      "Image is too large");
  // A JPEG XL codestream whose size header, bits from the lowest: not
  // small, height - 1 = 29999 in 30 bits, width by ratio 1:1; then default
  // metadata.
  const Bytes jxl = {0xFF, 0x0A, 0x7E, 0xA9, 0x03, 0x00, 0x12, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(decode_whole(ImageFormat::Jxl, jxl).error().message, "Image is too large");
}

TEST(ModernFormats, HeldFrameMustFitTheMemoryBudget) {
  // Sizes within the pixel bound whose frames, with the planes and buffers
  // of the library, would not fit the memory budget: refused before the
  // library decodes. The JPEG XL codestream declares 9000 x 9000.
  const Bytes jxl = {0xFF, 0x0A, 0x3C, 0x19, 0x21, 0x01, 0, 0, 0, 0, 0, 0, 0, 0};
  const struct {
    const char* label;
    Bytes bytes;
    ImageFormat format;
  } cases[] = {
      {"avif", declaring_side("avif/tiles_lossless.avif", 12000), ImageFormat::Avif},
      {"heif", declaring_side("heif/tiles_lossless.heic", 12000), ImageFormat::Heif},
      {"jxl", jxl, ImageFormat::Jxl},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hueloom::testing::streamed_error(c.bytes, c.format, hueloom::testing::held_frame_limits),
              "Image is too large")
        << c.label;
  }
}

}  // namespace
