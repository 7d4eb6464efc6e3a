/*
 * Checks the way from an input string to a palette or an error, first through whole runs and then
 * step by step. The Intake tests put files into a scratch directory and compare the message that
 * comes back, so they also fix which of several possible errors is reported first. The
 * CollectPixels and PaletteOf tests build a DecodedImage in memory and enter after decoding,
 * through image_of() or allocate_image(). palette_of() then chains the remaining steps: resample,
 * collect the pixels, cluster and sort.
 */
#include "main/intake/intake.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "corpus.hpp"
#include "intake_outcome.hpp"
#include "main/intake/intake_steps.hpp"
#include "main/intake/source/read_file.hpp"
#include "scratch_dir.hpp"
#include "whole_image.hpp"

using namespace hueloom;
using hueloom::testing::message_of;
using hueloom::testing::ScratchDir;
using hueloom::testing::undetermined;

namespace {

/// The palette of a decoded image by the steps hueloom() takes for one:
/// resampled, then clustered and sorted.
Expected<IntakeResult, IntakeError> palette_of(DecodedImage image, std::uint8_t count,
                                               std::uint8_t alpha_threshold = 0) {
  // A failure to resample, such as an image left without pixels, returns from here, so clustering
  // gets only images that have some.
  HUELOOM_TRY(sampled, hueloom::testing::sample_image(std::move(image)));
  std::vector<LAB> pixels = hueloom::testing::collect_pixels(sampled);
  return palette_of_sampled(SampledImage{std::move(sampled), std::move(pixels), {}}, count, alpha_threshold);
}

// Samples are listed row by row with the channels of a pixel side by side, as 16-bit values for
// each layout. There must be no more than width * height * channels of them, since the writes
// below are not bounds-checked.
DecodedImage image_of(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                      std::initializer_list<std::uint16_t> samples) {
  DecodedImage image = *allocate_image(DecodeLimits{}, width, height, layout);
  std::size_t s = 0;
  for (const std::uint16_t v : samples) {
    if (sample_bytes(layout) == 1) {
      image.data[s++] = static_cast<std::uint8_t>(v);
    } else {
      // `s` counts samples, not bytes: the third sample, s = 2, lands in bytes 4 and 5. Copying
      // the value keeps the machine's own byte order and needs no alignment of the buffer.
      std::memcpy(&image.data[2 * s++], &v, 2);
    }
  }
  return image;
}

// Expected colors go through LAB::from_rgb too, which lets the tests compare for equality without
// a tolerance.
LAB lab(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return LAB::from_rgb(RGB{r, g, b});
}

}  // namespace

TEST(IsUrl, ExactCaseSensitiveSchemes) {
  const std::pair<std::string_view, bool> cases[] = {
      {"http://example.com/a.png", true},
      {"https://example.com/a.png", true},
      {"http://", true},
      {"https://", true},
      {"HTTP://example.com/a.png", false},
      {"Https://example.com/a.png", false},
      {"http:/example.com", false},
      {"https:example.com", false},
      {" http://example.com", false},
      {"ftp://example.com/a.png", false},
      {"file:///tmp/a.png", false},
      {"httpx://a", false},
      {"http", false},
      {"", false},
  };
  for (const auto& [input, url] : cases) EXPECT_EQ(is_url(input), url) << input;
}

TEST(Intake, FileErrors) {
  ScratchDir dir;
  dir.write("notes.txt", "hello");
  // The data starts with a PNG signature, but a name that is only a dot and letters has no
  // extension, so the format stays undetermined.
  dir.write(".png", "\x89PNG\r\n\x1a\n");
  std::filesystem::create_directory(dir.path("photos.png"));
  std::filesystem::create_directory(dir.path("photos"));
  std::filesystem::create_directory(dir.path("photos.txt"));
  // missing.txt and notes.txt share an unrecognized extension, yet the missing one reports the
  // system's error: a file that cannot be opened is reported before its extension is judged.
  const std::pair<std::string, std::string> cases[] = {
      {dir.path("notes.txt"), "The file extension `.\"txt\"` was not recognized as an image format"},
      {dir.path("missing.txt"), "No such file or directory (os error 2)"},
      {dir.path("missing"), "No such file or directory (os error 2)"},
      {dir.path(".png"), undetermined},
      // A directory is one whatever its name.
      {dir.path("photos/.."), "Is a directory (os error 21)"},
      {dir.path("photos"), "Is a directory (os error 21)"},
      {dir.path("photos.png"), "Is a directory (os error 21)"},
      {dir.path("photos.txt"), "Is a directory (os error 21)"},
      // A URL scheme in capitals is a file path.
      {"HTTPS://example.com/photo.png", "No such file or directory (os error 2)"},
  };
  for (const auto& [input, message] : cases) EXPECT_EQ(message_of(input), message) << input;
}

// Capitals in the extension make no difference, and a PNG signature under .jpg still goes to the
// Jpeg decoder. Only the start of each message is compared, because the rest depends on what the
// decoder met first.
TEST(Intake, FormatComesFromTheExtensionAlone) {
  ScratchDir dir;
  const std::string png_data = "\x89PNG\r\n\x1a\n not really";
  EXPECT_TRUE(message_of(dir.write("photo.PNG", png_data)).starts_with("Format error decoding Png"));
  EXPECT_TRUE(message_of(dir.write("photo.jpg", png_data)).starts_with("Format error decoding Jpeg"));
  EXPECT_TRUE(message_of(dir.write("empty.gif", "")).starts_with("Format error decoding Gif"));
}

TEST(Intake, EndlessInputsAreBounded) {
  ScratchDir dir;
  // The link gives the endless device a name ending in .png. Reading never reaches an end here, so
  // the bound has to hold for the bytes actually read and not only for a size known beforehand.
  std::filesystem::create_symlink("/dev/zero", dir.path("zero.png"));
  EXPECT_EQ(message_of(dir.path("zero.png")), "Image is too large");
  // A file over the bound (sparse, so the test writes nothing) is refused.
  std::filesystem::resize_file(dir.write("huge.png", ""), max_file_bytes + 1);
  EXPECT_EQ(message_of(dir.path("huge.png")), "Image is too large");
  // A FIFO without a writer reads as empty data.
  ASSERT_EQ(::mkfifo(dir.path("pipe.png").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, so a plain blocking open
  // would hang this test. The empty data goes on to the decoder, which reports the failure.
  EXPECT_TRUE(message_of(dir.path("pipe.png")).starts_with("Format error decoding Png"))
      << message_of(dir.path("pipe.png"));
}

TEST(Intake, SizeSamplingToNoPixelsFailsOnceTheHeaderIsRead) {
  ScratchDir dir;
  // A gray Png header declaring 1 x 200,000,000 pixels, then the start of
  // an image data chunk and nothing more.
  const std::string png_data(
      "\x89PNG\r\n\x1a\n"
      "\0\0\0\x0dIHDR\0\0\0\x01\x0b\xeb\xc2\x00\x08\0\0\0\0\xf6\x4f\x61\xb8"
      "\0\0\0\x0aIDAT",
      41);
  // The 41 bytes are the signature (8), the whole header chunk (25) and the length and type of the
  // data chunk (8). The length is passed because the literal contains zero bytes. The chunk
  // announces ten bytes that never come, so this message shows that the size is judged before
  // image data is read.
  EXPECT_EQ(message_of(dir.write("tall.png", png_data)), "The image has no pixels to sample");
  // Without the image data chunk the header itself is cut short, and that
  // error comes first.
  EXPECT_EQ(message_of(dir.write("cut.png", png_data.substr(0, 33))),
            "Format error decoding Png: Unexpected end of file");
}

TEST(Intake, ReadsAFileWholeAndDecodesIt) {
  ScratchDir dir;
  // farbfeld, 2 x 1, big-endian 16-bit RGBA: red, then transparent blue.
  const std::string data(
      "farbfeld\0\0\0\2\0\0\0\1"
      "\xff\xff\0\0\0\0\xff\xff"
      "\0\0\0\0\xff\xff\0\0",
      32);
  // The 32 bytes are 8 of signature, 4 each for width and height, and 8 for each of the two
  // pixels.
  const auto result = ::hueloom::hueloom(dir.write("two.ff", data), 2);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // Both colors are found although the blue pixel is fully transparent: with no alpha threshold
  // given, alpha plays no part.
  ASSERT_EQ(result->palette.size(), 2u);
  EXPECT_FLOAT_EQ(result->palette[0].dominance + result->palette[1].dominance, 1.0f);

  // A size of 0 x 0 is complete with its header, so decoding succeeds and the error comes from
  // sampling.
  const auto empty = ::hueloom::hueloom(dir.write("empty.ff", std::string("farbfeld\0\0\0\0\0\0\0\0", 16)), 5);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message, "The image has no pixels to sample");
}

TEST(Intake, PhotoGivesASortedPalette) {
  const std::string photo = hueloom::testing::corpus_dir() + "/jpeg/valid/junk_jpeg_header.jpg";
  const auto result = ::hueloom::hueloom(photo, 5);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  ASSERT_EQ(result->palette.size(), 5u);
  float total = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    total += result->palette[i].dominance;
    if (i > 0) {
      EXPECT_GE(result->palette[i - 1].dominance, result->palette[i].dominance);
    }
  }
  // Five rounded float shares are added up, so the sum may miss 1 by a little.
  EXPECT_NEAR(total, 1.0f, 1e-5f);

  // The same data under a PNG's name goes to the PNG decoder, which rejects it.
  ScratchDir dir;
  const auto bytes = hueloom::testing::read_file(photo);
  const std::string renamed = dir.write("photo.png", std::string(bytes.begin(), bytes.end()));
  const std::string message = message_of(renamed);
  EXPECT_TRUE(message.starts_with("Format error decoding Png")) << message;
}

TEST(CollectPixels, EightBitRgbFromEveryLayout) {
  struct Case {
    DecodedImage image;
    std::vector<LAB> expected;
  };
  const Case cases[] = {
      {image_of(2, 1, PixelLayout::Gray8, {7, 200}), {lab(7, 7, 7), lab(200, 200, 200)}},
      {image_of(1, 1, PixelLayout::GrayAlpha8, {7, 0}), {lab(7, 7, 7)}},
      // 16-bit samples give their high byte: 18 * 256 + 255 reads as 18.
      {image_of(1, 1, PixelLayout::Gray16, {18 * 256 + 255}), {lab(18, 18, 18)}},
      {image_of(1, 1, PixelLayout::GrayAlpha16, {18 * 256 + 255, 0}), {lab(18, 18, 18)}},
      {image_of(1, 1, PixelLayout::Rgb16, {0x12ff, 0x3400, 0xfe01}), {lab(0x12, 0x34, 0xfe)}},
      {image_of(1, 1, PixelLayout::Rgba16, {0x12ff, 0x3400, 0xfe01, 0}), {lab(0x12, 0x34, 0xfe)}},
      // Alpha is ignored: transparent black is black.
      {image_of(2, 1, PixelLayout::Rgba8, {0, 0, 0, 0, 1, 2, 3, 255}), {lab(0, 0, 0), lab(1, 2, 3)}},
      // Rows from the top, left to right.
      {image_of(2, 2, PixelLayout::Rgb8, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}),
       {lab(1, 1, 1), lab(2, 2, 2), lab(3, 3, 3), lab(4, 4, 4)}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hueloom::testing::collect_pixels(c.image), c.expected) << channel_count(c.image.layout);
}

// a and c tie at 0.2 and must keep their order, which a sort that is not stable could swap. The
// lightness values merely tell the entries apart.
TEST(SortByDominance, LargestFirstAndStable) {
  const LAB a{1, 0, 0}, b{2, 0, 0}, c{3, 0, 0}, d{4, 0, 0};
  std::vector<PaletteEntry> palette{{a, 0.2f}, {b, 0.5f}, {c, 0.2f}, {d, 0.1f}};
  sort_by_dominance(palette);
  EXPECT_EQ(palette, (std::vector<PaletteEntry>{{b, 0.5f}, {a, 0.2f}, {c, 0.2f}, {d, 0.1f}}));
}

TEST(PaletteOf, ImagesWithoutPixelsFail) {
  // The last two sizes have sides of 550 to 1, too thin to leave a pixel after resampling. 1024 x
  // 2 below is 512 to 1 and still passes.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{0, 0}, {0, 7}, {7, 0}, {1100, 2}, {2, 1100}};
  for (const auto& [width, height] : sizes) {
    const auto result = palette_of(*allocate_image(DecodeLimits{}, width, height, PixelLayout::Rgb8), 5);
    ASSERT_FALSE(result.has_value()) << width << "x" << height;
    EXPECT_EQ(result.error().message, "The image has no pixels to sample");
  }
  EXPECT_TRUE(palette_of(*allocate_image(DecodeLimits{}, 1024, 2, PixelLayout::Rgb8), 5).has_value());
}

TEST(PaletteOf, TransparentBlackCountsAsBlack) {
  // 512 x 512, so resampling changes nothing: the top three quarters
  // transparent black, the bottom quarter opaque white.
  DecodedImage image = *allocate_image(DecodeLimits{}, 512, 512, PixelLayout::Rgba8);
  // 384 of 512 rows, at 512 pixels of 4 bytes each, are skipped, which is the 0.75 expected below.
  // The test counts on allocate_image() having zeroed them.
  std::fill(image.data.begin() + 384 * 512 * 4, image.data.end(), std::uint8_t{255});
  const auto result = palette_of(std::move(image), 2);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->palette, (std::vector<PaletteEntry>{{lab(0, 0, 0), 0.75f}, {lab(255, 255, 255), 0.25f}}));
}

TEST(PaletteOf, AlphaThresholdLeavesOutPixelsBelowIt) {
  // 512 x 512 as above: the top three quarters have alpha `top`, the
  // bottom quarter is opaque white.
  auto image = [](PixelLayout layout, std::uint16_t top) {
    DecodedImage out = *allocate_image(DecodeLimits{}, 512, 512, layout);
    const std::size_t bytes = static_cast<std::size_t>(sample_bytes(layout)), pixel = 4 * bytes;
    for (std::size_t i = 0; i < 512 * 512; ++i) {
      std::uint8_t* p = out.data.data() + i * pixel;
      const bool bottom = i >= 384 * 512;
      for (std::size_t c = 0; c < 4; ++c) {
        // The top is black in its three color channels and carries `top` only as alpha; the bottom
        // has the highest value in all four.
        const std::uint16_t v = bottom ? 0xFFFF : c == 3 ? top : 0;
        // For 8-bit layouts 0xFFFF is shifted down to 255, while an alpha such as 127 already fits
        // a byte and is stored as it is.
        if (bytes == 1)
          p[c] = static_cast<std::uint8_t>(v >> (v > 255 ? 8 : 0));
        else
          std::memcpy(p + 2 * c, &v, 2);
      }
    }
    return out;
  };
  // Shares are taken of the pixels kept, so white rises from 0.25 to 1 once the top is left out.
  const std::vector<PaletteEntry> white_only{{lab(255, 255, 255), 1.0f}};
  const std::vector<PaletteEntry> both{{lab(0, 0, 0), 0.75f}, {lab(255, 255, 255), 0.25f}};
  // An alpha equal to the threshold is kept: 128 passes 128, 127 does not. 16-bit alpha is
  // compared by its high byte, so 0x00FF counts as 0 and 0x0100 as 1.
  const struct {
    PixelLayout layout;
    std::uint16_t top_alpha;
    std::uint8_t threshold;
    std::vector<PaletteEntry> palette;  ///< empty: no pixel is left
  } cases[] = {
      {PixelLayout::Rgba8, 0, 0, both},           {PixelLayout::Rgba8, 0, 1, white_only},
      {PixelLayout::Rgba8, 127, 128, white_only}, {PixelLayout::Rgba8, 128, 128, both},
      {PixelLayout::Rgba8, 254, 255, white_only}, {PixelLayout::Rgba16, 0x00FF, 1, white_only},  // high byte 0
      {PixelLayout::Rgba16, 0x0100, 1, both},
  };
  for (const auto& c : cases) {
    // Two colors are asked for in each case, but one distinct color left gives a single entry.
    const auto result = palette_of(image(c.layout, c.top_alpha), 2, c.threshold);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    // The threshold is widened to int because a std::uint8_t would be printed as a character.
    EXPECT_EQ(result->palette, c.palette) << c.top_alpha << " below " << int{c.threshold};
  }
  // Nothing left to cluster.
  DecodedImage clear = *allocate_image(DecodeLimits{}, 4, 4, PixelLayout::GrayAlpha8);
  // All 16 pixels have alpha 0, below the threshold of 1. The message differs from the one for an
  // image that had no pixels to begin with.
  EXPECT_EQ(palette_of(std::move(clear), 2, 1).error().message, "Every pixel is below the alpha threshold");
  // Without alpha every pixel is kept, whatever the threshold.
  EXPECT_EQ(palette_of(*allocate_image(DecodeLimits{}, 4, 4, PixelLayout::Rgb8), 1, 255)->palette,
            (std::vector<PaletteEntry>{{lab(0, 0, 0), 1.0f}}));
}
