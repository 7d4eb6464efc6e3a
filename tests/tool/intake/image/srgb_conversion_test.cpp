// Conversion to sRGB: code points made profiles, HDR transfers clipped at
// the reference white, the problems of profiles that cannot be used, and
// the cache of transforms.
#include "main/intake/image/srgb_conversion.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "test_data.hpp"

using namespace hueloom;

namespace {

/// The ICC profile Display P3 (primaries of P3, D65, the sRGB curve).
ColorProfile display_p3() {
  // The bytes come from a real profile file, so these tests also depend on the ICC parser reading
  // its curves, primaries and description.
  const std::vector<std::uint8_t> bytes = hueloom::testing::test_data_bytes("sources/profile/DisplayP3.icc");
  return ColorProfile::of_icc(bytes.data(), bytes.size());
}

/// Gray `level` as one 8-bit RGB pixel, converted from `profile`.
std::uint8_t converted_gray(const ColorProfile& profile, std::uint8_t level) {
  // The layout must match the three-byte pixel below, because convert() gets only a pointer and a
  // pixel count.
  const SrgbConversion conversion = srgb_conversion(profile, PixelLayout::Rgb8);
  EXPECT_TRUE(conversion.transform) << conversion.use.problem.value_or("");
  std::uint8_t pixel[3] = {level, level, level};
  // EXPECT_TRUE records a failure and goes on, so the null check keeps a missing transform from
  // crashing the whole test run.
  if (conversion.transform) conversion.transform->convert(pixel, 1);
  // A neutral input must stay neutral. The channels may differ by 1 through rounding, and the
  // middle one is returned for all three.
  EXPECT_NEAR(pixel[0], pixel[1], 1);
  EXPECT_NEAR(pixel[1], pixel[2], 1);
  return pixel[1];
}

}  // namespace

TEST(SrgbConversion, HdrTransfersClipAtTheReferenceWhite) {
  // PQ: 203 cd/m² is the signal 0.58 (148 of 255); HLG: the signal 0.75.
  struct Case {
    std::uint8_t transfer, level;
    int low, high;  // the converted level's bounds
  };
  // The levels sit around the reference white. For PQ, 150 of 255 is a signal of 0.588, just over
  // 0.58, and for HLG 192 is 0.753, just over 0.75, so both must come out at 253 or more. Levels
  // 100 and 128 lie below it and must land strictly between black and white, which a transform
  // that clips too early would fail.
  const Case cases[] = {
      {16, 0, 0, 0}, {16, 100, 60, 200},  {16, 150, 253, 255}, {16, 200, 255, 255}, {16, 255, 255, 255},
      {18, 0, 0, 0}, {18, 128, 100, 220}, {18, 192, 253, 255}, {18, 255, 255, 255},
  };
  for (const Case& c : cases) {
    // Primaries 9 are BT.2020. Transfer 16 is PQ and 18 is HLG.
    const int level = converted_gray(ColorProfile::of_cicp(Cicp{9, c.transfer, 0}), c.level);
    // The casts print numbers; a uint8_t would be streamed as a character.
    EXPECT_GE(level, c.low) << int(c.transfer) << " " << int(c.level);
    EXPECT_LE(level, c.high) << int(c.transfer) << " " << int(c.level);
  }
}

TEST(SrgbConversion, GrayOfAnSrgbCurveStaysAndAlphaIsKept) {
  // Display P3 shares its white point and its curve with sRGB, so only saturated colors move and a
  // gray keeps its level.
  EXPECT_NEAR(converted_gray(display_p3(), 128), 128, 1);
  EXPECT_NEAR(converted_gray(ColorProfile::of_cicp(Cicp{12, 13, 0}), 77), 77, 1);

  const SrgbConversion rgba = srgb_conversion(display_p3(), PixelLayout::Rgba16);
  ASSERT_TRUE(rgba.transform);
  // The alpha value is unlike the color samples, so a transform that converted or overwrote it
  // would show.
  std::uint16_t pixel[4] = {0x8000, 0x8000, 0x8000, 1234};
  rgba.transform->convert(reinterpret_cast<std::uint8_t*>(pixel), 1);
  // The tolerance of 0x100 is one 8-bit step on the 16-bit scale.
  EXPECT_NEAR(pixel[0], 0x8000, 0x100);
  EXPECT_EQ(pixel[3], 1234);
  // P3's pure red lies outside sRGB: it is clipped to sRGB's red.
  std::uint8_t red[3] = {255, 0, 0};
  srgb_conversion(display_p3(), PixelLayout::Rgb8).transform->convert(red, 1);
  EXPECT_EQ(red[0], 255);
  EXPECT_LE(red[1], 8);
  EXPECT_LE(red[2], 8);
}

TEST(SrgbConversion, WhatIsAppliedOrWhyNot) {
  const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'I', 'C', 'C'};
  struct Case {
    ColorProfile profile;
    PixelLayout layout;
    // False together with an empty problem means that the pixels can be used as they are.
    bool transformed;
    std::optional<std::string> applied, problem;
  };
  // Unspecified code points (2/2) count as no profile at all, so nothing is applied and nothing is
  // reported. Code points that already mean sRGB (1/13) are named but need no transform. A profile
  // that cannot be used gives a problem and leaves both the transform and the applied name empty.
  const Case cases[] = {
      {ColorProfile{}, PixelLayout::Rgb8, false, std::nullopt, std::nullopt},
      {ColorProfile::of_srgb(), PixelLayout::Rgb8, false, "sRGB", std::nullopt},
      {ColorProfile::of_cicp(Cicp{2, 2, 6}), PixelLayout::Rgb8, false, std::nullopt, std::nullopt},
      {ColorProfile::of_cicp(Cicp{1, 13, 6}), PixelLayout::Rgb8, false, "CICP 1/13/6: BT.709 primaries, sRGB transfer",
       std::nullopt},
      {ColorProfile::of_cicp(Cicp{12, 13, 0}), PixelLayout::Rgb8, true,
       "CICP 12/13/0: Display P3 primaries, sRGB transfer", std::nullopt},
      {ColorProfile::of_cicp(Cicp{9, 16, 9}), PixelLayout::Gray16, true, "CICP 9/16/9: BT.2020 primaries, PQ transfer",
       std::nullopt},
      {ColorProfile::of_cicp(Cicp{3, 13, 0}), PixelLayout::Rgb8, false, std::nullopt,
       "its color primaries (CICP 3/13/0) are not known"},
      {ColorProfile::of_cicp(Cicp{1, 3, 0}), PixelLayout::Rgb8, false, std::nullopt,
       "its transfer characteristics (CICP 1/3/0) are not known"},
      {display_p3(), PixelLayout::Rgba8, true, "Display P3", std::nullopt},
      {display_p3(), PixelLayout::GrayAlpha8, false, std::nullopt, "its ICC profile is not for gray pixels"},
      {ColorProfile::of_icc(text.data(), text.size()), PixelLayout::Rgb8, false, std::nullopt,
       "its ICC profile cannot be read"},
      {ColorProfile::of_icc(nullptr, 0), PixelLayout::Rgb8, false, std::nullopt, "its ICC profile cannot be read"},
  };
  for (const Case& c : cases) {
    const SrgbConversion conversion = srgb_conversion(c.profile, c.layout);
    EXPECT_EQ(conversion.transform != nullptr, c.transformed) << c.applied.value_or(c.problem.value_or("none"));
    EXPECT_EQ(conversion.use.applied, c.applied);
    EXPECT_EQ(conversion.use.problem, c.problem);
  }
}

TEST(SrgbConversion, OneTransformPerProfileAndLayout) {
  // Held for the whole test, so that the comparisons below are with an object that still exists.
  // Equal pointers mean that the second call got the same transform, although display_p3() built a
  // new profile for it.
  const auto first = srgb_conversion(display_p3(), PixelLayout::Rgb8).transform;
  EXPECT_EQ(srgb_conversion(display_p3(), PixelLayout::Rgb8).transform, first);
  EXPECT_NE(srgb_conversion(display_p3(), PixelLayout::Rgba8).transform, first);
  // Other bytes are another profile, even with the same description.
  std::vector<std::uint8_t> bytes = hueloom::testing::test_data_bytes("sources/profile/DisplayP3.icc");
  // One more byte leaves the description as it was, so a cache keyed by description would wrongly
  // return the first transform.
  bytes.push_back(0);
  EXPECT_NE(srgb_conversion(ColorProfile::of_icc(bytes.data(), bytes.size()), PixelLayout::Rgb8).transform, first);
}
