#include "hueloom/color.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

using hueloom::format_float;
using hueloom::HSL;
using hueloom::LAB;
using hueloom::RGB;

namespace {

// Texts compare bit for bit: the shortest round-trip form names exactly one
// float.
std::string text(const LAB& lab) {
  return to_string(lab);
}

const float not_a_number = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

}  // namespace

TEST(ColorModel, ConversionsOfTellingColors) {
  struct Case {
    RGB rgb;
    const char* lab;
    RGB back;
    const char* hex_back;
    const char* hsl;
  };
  const Case cases[] = {
      {{0, 0, 0}, "lab(0, 0, 0)", {0, 0, 0}, "#000000", "hsl(0, 0%, 0%)"},
      {{255, 255, 255}, "lab(100, -0.01052022, 0.0006079674)", {254, 255, 254}, "#FEFFFE", "hsl(0, 0%, 100%)"},
      {{255, 0, 0}, "lab(61.427498, 89.545876, 75.15226)", {254, 3, 0}, "#FE0300", "hsl(0, 100%, 50%)"},
      {{0, 255, 0}, "lab(83.30275, -137.976, 90.82893)", {0, 255, 0}, "#00FF00", "hsl(119.99999, 100%, 50%)"},
      {{0, 0, 255}, "lab(32.977726, 80.311356, -109.38332)", {1, 0, 254}, "#0100FE", "hsl(240, 100%, 50%)"},
      {{128, 128, 128},
       "lab(53.98857, -0.0063478947, 0.0003695488)",
       {127, 128, 127},
       "#7F807F",
       "hsl(0, 0%, 50.196083%)"},
      {{200, 100, 50},
       "lab(57.698143, 46.391605, 54.31472)",
       {199, 100, 49},
       "#C76431",
       "hsl(19.999989, 60.000004%, 49.019608%)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_string(c.rgb));
    const LAB lab = LAB::from_rgb(c.rgb);
    EXPECT_EQ(text(lab), c.lab);
    EXPECT_EQ(RGB::from_lab(lab), c.back);
    EXPECT_EQ(RGB::from_lab(lab).hex(), c.hex_back);
    EXPECT_EQ(to_string(HSL::from_rgb(c.rgb)), c.hsl);
  }
  // Black is exactly zero; white has L* exactly 100.
  EXPECT_EQ(LAB::from_rgb(RGB{0, 0, 0}), (LAB{0, 0, 0}));
  EXPECT_EQ(LAB::from_rgb(RGB{255, 255, 255}).l, 100.0f);
}

TEST(ColorModel, HueOfPureColorsIsExact) {
  EXPECT_EQ(HSL::from_rgb(RGB{255, 0, 0}), (HSL{0.0f, 1.0f, 0.5f}));
  EXPECT_EQ(HSL::from_rgb(RGB{0, 0, 255}).h, 0.6666667f);
  // One unit in the last place below the single-precision one third.
  EXPECT_EQ(HSL::from_rgb(RGB{0, 255, 0}).h, std::nextafter(0.33333334f, 0.0f));
  for (int v : {0, 1, 77, 128, 254, 255}) {
    const auto c = static_cast<std::uint8_t>(v);
    EXPECT_EQ(HSL::from_rgb(RGB{c, c, c}), (HSL{0, 0, static_cast<float>(c) / 255.0f}));
  }
}

TEST(ColorModel, FromLabSaturatesPerChannel) {
  EXPECT_EQ(RGB::from_lab(LAB{50, 500, 0}), (RGB{255, 0, 131}));
  EXPECT_EQ(RGB::from_lab(LAB{200, 0, 0}), (RGB{255, 255, 255}));
  EXPECT_EQ(RGB::from_lab(LAB{-50, 0, 0}), (RGB{0, 0, 0}));
  EXPECT_EQ(RGB::from_lab(LAB{not_a_number, 0, 0}), (RGB{0, 0, 0}));
  EXPECT_EQ(RGB::from_lab(LAB{50, not_a_number, not_a_number}), (RGB{0, 0, 0}));
}

TEST(ColorModel, DeltaEIsCie94FromTheReference) {
  struct Case {
    LAB reference, other;
    float expected;
  };
  const Case cases[] = {
      {{50, 0, 0}, {60, 0, 0}, 10.0f},                 // lightness is not weighted
      {{50, 100, 0}, {50, 110, 0}, 1.8181819f},        // 10 / 5.5
      {{50, 110, 0}, {50, 100, 0}, 1.6806722f},        // 10 / 5.95
      {{50, 100, 0}, {50, 80, 60}, 25.298222f},        // same chroma: Euclidean / SH
      {{61.4, 89.5, 75.1}, {61.4, 89.5, 75.1}, 0.0f},  // itself
  };
  for (const Case& c : cases) EXPECT_EQ(c.reference.delta_e(c.other), c.expected) << to_string(c.reference);
  EXPECT_TRUE(std::isnan((LAB{not_a_number, 0, 0}).delta_e(LAB{1, 2, 3})));
  EXPECT_TRUE(std::isnan((LAB{1, 2, 3}).delta_e(LAB{1, not_a_number, 3})));
}

TEST(ColorModel, TransferTableHoldsThePowerOfEveryByte) {
  const float* table = hueloom::detail::linear_channel_table();
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(table[c], std::pow(static_cast<float>(c) / 255.0f, 2.19921875f) * 100.0f) << c;
  }
}

TEST(ColorModel, EpsilonTimesKappaRoundsAboveEight) {
  EXPECT_EQ(0.008856452f * 903.2963f, 8.000001f);
}

TEST(TextForms, FloatsAreShortestPositional) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.0f, "0"},
      {-0.0f, "-0"},
      {100.0f, "100"},
      {1e-7f, "0.0000001"},
      {0.125f, "0.125"},
      {0.5019608f * 100.0f, "50.196083"},
      {0.25f * 100.0f, "25"},
      {-12.5f, "-12.5"},
      {3e10f, "30000000000"},
      {1.5e-12f, "0.0000000000015"},
      {123456.79f, "123456.79"},
      {not_a_number, "NaN"},
      {-not_a_number, "NaN"},
      {infinity, "inf"},
      {-infinity, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_float(c.value), c.text);
}

TEST(TextForms, ShortestTextReadsBackAsTheSameFloat) {
  std::uint32_t bits = 0x3f800001;
  for (int i = 0; i < 20000; ++i) {
    bits = bits * 1664525u + 1013904223u;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string t = format_float(value);
    ASSERT_EQ(t.find_first_of("eE"), std::string::npos) << t;
    ASSERT_EQ(std::strtof(t.c_str(), nullptr), value) << t;
  }
}

TEST(TextForms, RecordTexts) {
  EXPECT_EQ((RGB{0, 0, 0}).hex(), "#000000");
  EXPECT_EQ((RGB{255, 255, 255}).hex(), "#FFFFFF");
  EXPECT_EQ((RGB{10, 0, 255}).hex(), "#0A00FF");
  EXPECT_EQ(to_string(RGB{10, 0, 255}), "rgb(10, 0, 255)");
  EXPECT_EQ(to_string(LAB{50, -12.5f, 0.25f}), "lab(50, -12.5, 0.25)");
  EXPECT_EQ(to_string(LAB{-0.0f, 0, -0.0f}), "lab(-0, 0, -0)");
  std::ostringstream out;
  out << RGB{1, 2, 3} << ' ' << HSL{0.5f, 0.25f, 1} << ' ' << LAB{1, 2, 3};
  EXPECT_EQ(out.str(), "rgb(1, 2, 3) hsl(180, 25%, 100%) lab(1, 2, 3)");
}

TEST(Nearest, TiesGoToTheEarlierEntry) {
  const std::vector<LAB> list{{50, 110, 0}, {50, 100, 0}};
  const std::vector<LAB> reversed{{50, 100, 0}, {50, 110, 0}};
  const LAB query{50, 105, 0};
  for (const auto& l : {list, reversed}) {
    const auto found = query.nearest(l);
    EXPECT_EQ(found.index, 0u);
    EXPECT_EQ(found.difference, 0.87336236f);
  }
  // Equal entries: the first one at difference 0 wins.
  const std::vector<LAB> same{{1, 1, 1}, {5, 5, 5}, {5, 5, 5}};
  EXPECT_EQ((LAB{5, 5, 5}).nearest(same).index, 1u);
  EXPECT_EQ((LAB{5, 5, 5}).nearest(same).difference, 0.0f);
}

TEST(Nearest, TheQueryIsTheReference) {
  const std::vector<LAB> list{{50, 110, 0}, {50, 91, 0}};
  const auto found = (LAB{50, 100, 0}).nearest(list);
  EXPECT_EQ(found.index, 1u);
  EXPECT_EQ(found.difference, 1.6363636f);
  // Measured from each entry instead, the other entry would be nearer.
  EXPECT_LT(list[0].delta_e(LAB{50, 100, 0}), list[1].delta_e(LAB{50, 100, 0}));
}

TEST(Nearest, OneEntryIsReturnedWithoutComparison) {
  const std::vector<LAB> one{{10, 20, 30}};
  EXPECT_EQ((LAB{0, 0, 0}).nearest(one).index, 0u);
  EXPECT_EQ((LAB{0, 0, 0}).nearest(one).difference, (LAB{0, 0, 0}).delta_e(one[0]));
  EXPECT_TRUE(std::isnan((LAB{not_a_number, 0, 0}).nearest(one).difference));
}

TEST(Nearest, NotANumberCannotBeOrdered) {
  const std::vector<LAB> list{{10, 20, 30}, {40, 50, 60}};
  const std::vector<LAB> nan_second{{10, 20, 30}, {not_a_number, 0, 0}};
  for (const auto& [query, l] : {std::pair{LAB{not_a_number, 0, 0}, list}, std::pair{LAB{1, 2, 3}, nan_second}}) {
    try {
      (void)query.nearest(l);
      ADD_FAILURE() << "no exception";
    } catch (const hueloom::NanEncountered& e) {
      EXPECT_STREQ(e.what(), "NaN encountered");
    }
  }
}

TEST(NearestDeathTest, EmptyListIsAnInternalError) {
  EXPECT_DEATH((void)(LAB{1, 2, 3}).nearest({}), "internal error: assertion failed: !list.empty\\(\\)");
}
