#include "library/contrast.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace hueloom {
namespace {

TEST(Contrast, RatiosAgainstWhiteAndBlackAndTheTextColor) {
  // The ratios of the WCAG examples and of the grays around its 4.5:1 rule.
  const struct {
    RGB rgb;
    float white, black;
    std::string_view text;
  } cases[] = {
      {{255, 255, 255}, 1.0f, 21.0f, "#000000"},
      {{0, 0, 0}, 21.0f, 1.0f, "#FFFFFF"},
      {{118, 118, 118}, 4.54f, 4.62f, "#000000"},  // #767676: the lightest gray that passes on white
      {{119, 119, 119}, 4.48f, 4.69f, "#000000"},
      {{255, 0, 0}, 4.0f, 5.25f, "#000000"},
      {{0, 0, 255}, 8.59f, 2.44f, "#FFFFFF"},
      {{10, 10, 10}, 19.8f, 1.06f, "#FFFFFF"},  // the last byte on the curve's straight part
  };
  for (const auto& c : cases) {
    const Contrast contrast = contrast_of(c.rgb);
    EXPECT_NEAR(contrast.white, c.white, 0.005f) << c.rgb.hex();
    EXPECT_NEAR(contrast.black, c.black, 0.005f) << c.rgb.hex();
    EXPECT_EQ(contrast.text_color, c.text) << c.rgb.hex();
  }
}

TEST(Contrast, LuminanceTableIsTheSrgbCurve) {
  for (int c = 0; c < 256; ++c) {
    const double v = c / 255.0;
    const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    const auto byte = static_cast<std::uint8_t>(c);
    EXPECT_NEAR(relative_luminance(RGB{byte, byte, byte}), linear, 1e-6 * (linear + 1e-3)) << c;
    EXPECT_NEAR(relative_luminance(RGB{0, byte, 0}), 0.7152 * linear, 1e-6) << c;
  }
}

}  // namespace
}  // namespace hueloom
