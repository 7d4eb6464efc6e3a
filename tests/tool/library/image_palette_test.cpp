#include "hueloom/image_palette.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "test_data.hpp"
#include "whole_image.hpp"

namespace hueloom {
namespace {

// The colors' records as one comparable list of texts.
std::vector<std::string> texts(const ImagePalette& palette) {
  std::vector<std::string> out;
  for (const PaletteColor& c : palette.colors) {
    out.push_back(c.hex + " " + c.rgb_text + " " + c.hsl_text + " " + c.lab_text + " " + format_float(c.dominance) +
                  " " + c.name + " " + format_float(c.name_difference) + " " + c.text_color);
  }
  return out;
}

Options seeded(int count = 5) {
  Options options;
  options.count = count;
  options.seed = 9;
  return options;
}

const std::string plasma = testing::test_data_dir() + "/photo/plasma.png";

TEST(ImagePalette, BytesAndPixelsWithAnyRowStrideGiveTheFilesPalette) {
  const std::vector<std::string> expected = texts(palette_of_file(plasma, seeded()));
  ASSERT_EQ(expected.size(), 5u);
  const std::vector<std::uint8_t> bytes = testing::test_data_bytes("photo/plasma.png");
  EXPECT_EQ(texts(palette_of_bytes(bytes, seeded())), expected);
  EXPECT_EQ(texts(palette_of(plasma, seeded())), expected);

  // The decoded pixels, as RGB rows packed and with 13 bytes of padding, and as RGBA.
  const auto decoded = testing::decode_whole(ImageFormat::Png, bytes);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->layout, PixelLayout::Rgb8);
  const std::uint32_t w = decoded->width, h = decoded->height;
  std::vector<std::uint8_t> padded(std::size_t{h} * (w * 3 + 13), 0xEE);
  std::vector<std::uint8_t> rgba(std::size_t{h} * w * 4, 255);
  for (std::size_t y = 0; y < h; ++y) {
    std::memcpy(padded.data() + y * (w * 3 + 13), decoded->data.data() + y * w * 3, w * 3);
    for (std::size_t x = 0; x < w; ++x) std::memcpy(&rgba[(y * w + x) * 4], &decoded->data[(y * w + x) * 3], 3);
  }
  EXPECT_EQ(texts(palette_of_pixels({decoded->data.data(), w, h, w * 3, PixelFormat::rgb}, seeded())), expected);
  EXPECT_EQ(texts(palette_of_pixels({padded.data(), w, h, w * 3 + 13, PixelFormat::rgb}, seeded())), expected);
  EXPECT_EQ(texts(palette_of_pixels({rgba.data(), w, h, w * 4, PixelFormat::rgba}, seeded())), expected);
}

TEST(ImagePalette, GrayPixelsAreTheirRgbAndTheAlphaThresholdLeavesPixelsOut) {
  // 64 x 64: the left half dark and opaque, the right half light and, in RGBA, transparent.
  constexpr std::uint32_t side = 64;
  std::vector<std::uint8_t> gray(side * side), rgb, rgba;
  for (std::uint32_t i = 0; i < side * side; ++i) {
    gray[i] = i % side < side / 2 ? 20 : 200;
    rgb.insert(rgb.end(), 3, gray[i]);
    rgba.insert(rgba.end(), 3, gray[i]);
    rgba.push_back(gray[i] == 20 ? 255 : 0);
  }
  EXPECT_EQ(texts(palette_of_pixels({gray.data(), side, side, side, PixelFormat::gray}, seeded(2))),
            texts(palette_of_pixels({rgb.data(), side, side, side * 3, PixelFormat::rgb}, seeded(2))));
  const auto lightest = [](const ImagePalette& palette) {
    float l = 0;
    for (const PaletteColor& c : palette.colors) l = std::max(l, c.lab.l);
    return l;
  };
  Options options = seeded(2);
  EXPECT_GT(lightest(palette_of_pixels({rgba.data(), side, side, side * 4, PixelFormat::rgba}, options)), 70.0f);
  options.alpha_threshold = 128;
  EXPECT_LT(lightest(palette_of_pixels({rgba.data(), side, side, side * 4, PixelFormat::rgba}, options)), 30.0f);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0;
  try {
    palette_of_pixels({rgba.data(), side, side, side * 4, PixelFormat::rgba}, options);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), Error::Kind::no_pixels_left);
    EXPECT_STREQ(error.what(), "Every pixel is below the alpha threshold");
  }
}

TEST(ImagePalette, FailuresAreTheToolsTextsInTheirClasses) {
  const auto kind_of = [](auto call) {
    try {
      call();
    } catch (const Error& error) {
      return std::make_pair(error.kind(), std::string(error.what()));
    }
    return std::make_pair(Error::Kind::no_pixels_left, std::string("no error"));
  };
  const std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  Options small = seeded();
  small.limits.max_pixels = 250;
  EXPECT_EQ(kind_of([] { palette_of_file(testing::test_data_dir() + "/none.png"); }),
            std::make_pair(Error::Kind::unreadable_input, std::string("No such file or directory (os error 2)")));
  EXPECT_EQ(kind_of([&] { palette_of_bytes(junk); }),
            std::make_pair(Error::Kind::decode, std::string("The image format could not be determined")));
  EXPECT_EQ(kind_of([&] { palette_of_file(plasma, small); }),
            std::make_pair(Error::Kind::too_large, std::string("Image is too large")));
  EXPECT_THROW(palette_of_file(testing::test_data_dir() + "/none.png"), UnreadableInput);
  EXPECT_THROW(palette_of_bytes(junk), DecodeError);
  EXPECT_THROW(palette_of_file(plasma, small), TooLarge);
}

TEST(ImagePalette, BadOptionsAreRefusedBeforeTheInputIsRead) {
  Options options;
  for (const int count : {256, -1}) {
    options.count = count;
    EXPECT_THROW(palette_of_file("/nonexistent.png", options), std::invalid_argument) << count;
  }
  options.count = 5;
  options.alpha_threshold = 256;
  EXPECT_THROW(palette_of_file("/nonexistent.png", options), std::invalid_argument);
  const std::uint8_t pixel[3] = {1, 2, 3};
  EXPECT_THROW(palette_of_pixels({pixel, 1, 1, 2, PixelFormat::rgb}), std::invalid_argument);
  EXPECT_THROW(palette_of_pixels({nullptr, 1, 1, 3, PixelFormat::rgb}), std::invalid_argument);
}

TEST(ImagePalette, NamedColorsIgnoreCase) {
  const std::optional<LAB> named = named_color("BLACK");
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named_color("black"), named);
  EXPECT_FALSE(named_color("no such color name").has_value());
}

}  // namespace
}  // namespace hueloom
