#include "main/intake/palette_controls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "main/intake/image/pixel_conversion.hpp"
#include "main/intake/intake_steps.hpp"

namespace hueloom {
namespace {

constexpr RGB white{255, 255, 255};
constexpr RGB red{200, 30, 30};

// The colors of the letters of grid().
const std::map<char, RGB> letter_colors = {
    {'W', white}, {'w', {250, 251, 250}}, {'R', red}, {'G', {40, 160, 60}}, {'B', {30, 40, 190}}, {'K', {0, 0, 0}},
};

// An 8-bit RGB image drawn with one letter a pixel, rows separated by "|".
DecodedImage grid(const std::string& drawing) {
  DecodedImage image;
  image.layout = PixelLayout::Rgb8;
  std::uint32_t x = 0;
  for (const char c : drawing) {
    if (c == '|') {
      image.width = x;
      x = 0;
      ++image.height;
      continue;
    }
    const RGB rgb = letter_colors.at(c);
    image.data.insert(image.data.end(), {rgb.r, rgb.g, rgb.b});
    ++x;
  }
  image.width = x;
  ++image.height;
  return image;
}

std::vector<LAB> pixels_of(const DecodedImage& image) {
  std::vector<LAB> pixels(std::size_t{image.width} * image.height);
  convert_pixels(image, 0, pixels.size(), pixels.data());
  return pixels;
}

// The left-out pixels as a drawing: "x" for left out, "." for kept.
std::string drawn(const DecodedImage& image, const std::vector<bool>& left_out) {
  std::string out;
  for (std::size_t i = 0; i < left_out.size(); ++i) {
    if (i > 0 && i % image.width == 0) out += '|';
    out += left_out[i] ? 'x' : '.';
  }
  return out;
}

LAB lab(RGB rgb) {
  return LAB::from_rgb(rgb);
}

TEST(MarkExcluded, LeavesOutPixelsWithinEachColorsDelta) {
  const std::vector<LAB> pixels = {lab(white), lab({250, 251, 250}), lab({200, 200, 200}), lab(red), lab({0, 0, 0})};
  const struct {
    std::vector<ExcludedColor> exclude;
    std::vector<bool> left_out;
  } cases[] = {
      {{{lab(white), 5}}, {true, true, false, false, false}},
      {{{lab(white), 0}}, {true, false, false, false, false}},  // the delta itself is within
      {{{lab(white), 5}, {lab(red), 1}}, {true, true, false, true, false}},
      {{{lab({198, 30, 31}), 2}}, {false, false, false, true, false}},
      {{{lab({0, 0, 255}), 5}}, {false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    std::vector<bool> left_out(pixels.size(), false);
    mark_excluded(pixels, c.exclude, left_out);
    EXPECT_EQ(left_out, c.left_out) << c.exclude.size() << " colors, delta " << c.exclude[0].delta;
  }
}

TEST(BorderColor, IsTheMostCommonEdgeColorWhenHalfTheEdgeIsNearIt) {
  const struct {
    std::string drawing;
    std::optional<RGB> color;
  } cases[] = {
      {"WWWW|WRRW|WRRW|WWWW", white},
      {"wWww|wRRw|wRRw|wwww", RGB{250, 251, 250}},  // the most common, not the first
      {"RRRR|RWGR|BKKG|WGBK", red},                 // 6 of the 12 edge pixels: half is enough
      {"WRGB|RKKG|GKKB|BWGR", std::nullopt},        // green, 4 of 12: no color of its own
      {"RRGGBB", std::nullopt},                     // a tie of three, none with half the edge
      {"RRRGGG", RGB{40, 160, 60}},                 // a tie goes to the lowest value: 28A03C, not C81E1E
      {"K", RGB{0, 0, 0}},
  };
  for (const auto& c : cases) {
    const DecodedImage image = grid(c.drawing);
    const std::optional<LAB> color = border_color(image, pixels_of(image), 10);
    ASSERT_EQ(color.has_value(), c.color.has_value()) << c.drawing;
    if (c.color) {
      EXPECT_EQ(*color, lab(*c.color)) << c.drawing;
    }
  }
}

TEST(MarkBackground, FillsFromTheEdgeThroughNearPixelsOnly) {
  const struct {
    std::string drawing, left_out;
  } cases[] = {
      // A white hole inside the object is not background; near white is.
      {"WWWWW|WRRRW|WRWRw|WRRRW|wWWWW", "xxxxx|x...x|x...x|x...x|xxxxx"},
      // Neighbours share a side: a white pixel touching the fill only at a
      // corner stays.
      {"WWWWW|WRRRW|WRRWR|WRWRW|WWWWW", "xxxxx|x...x|x....|x.x.x|xxxxx"},
      // Edge pixels of other colors keep what lies behind them.
      {"WWWWWW|WRRRRW|WRWWRW|WRWWRW|WRRRRW|WWWWWW", "xxxxxx|x....x|x....x|x....x|x....x|xxxxxx"},
      // No color of its own on the border: nothing is left out.
      {"RGBK|WWWW|RGBK", "....|....|...."},
  };
  for (const auto& c : cases) {
    const DecodedImage image = grid(c.drawing);
    std::vector<bool> left_out(std::size_t{image.width} * image.height, false);
    mark_background(image, pixels_of(image), 10, left_out);
    EXPECT_EQ(drawn(image, left_out), c.left_out) << c.drawing;
  }
}

TEST(MergeCloseColors, MergesTheClosestPairWhileAnyIsCloserThanDelta) {
  const LAB a{50, 10, 10};
  const LAB b{51, 10, 10};  // 1 from a
  const LAB c{53, 10, 10};  // 2 from b, 3 from a
  const LAB far{80, -40, 0};
  const struct {
    std::string what;
    std::vector<PaletteEntry> palette;
    float delta;
    std::vector<PaletteEntry> merged;
  } cases[] = {
      {"none closer", {{a, 0.5f}, {far, 0.5f}}, 10, {{a, 0.5f}, {far, 0.5f}}},
      {"equal is not closer", {{a, 0.75f}, {b, 0.25f}}, 1, {{a, 0.75f}, {b, 0.25f}}},
      {"weighted mean", {{a, 0.75f}, {b, 0.25f}}, 1.5f, {{LAB{50.25f, 10, 10}, 1.0f}}},
      {"closest first, then no more",
       {{a, 0.5f}, {b, 0.25f}, {c, 0.25f}},
       2.5f,
       {{LAB{(50 * 0.5f + 51 * 0.25f) / 0.75f, 10, 10}, 0.75f}, {c, 0.25f}}},
      {"closest only",
       {{a, 0.5f}, {c, 0.25f}, {b, 0.125f}, {far, 0.125f}},
       1.5f,
       {{LAB{(50 * 0.5f + 51 * 0.125f) / 0.625f, 10, 10}, 0.625f}, {c, 0.25f}, {far, 0.125f}}},
      {"sorted again", {{far, 0.4f}, {a, 0.3f}, {b, 0.3f}}, 2, {{LAB{50.5f, 10, 10}, 0.6f}, {far, 0.4f}}},
      {"no weight", {{a, 0}, {b, 0}}, 2, {{LAB{50.5f, 10, 10}, 0}}},
  };
  for (const auto& k : cases) {
    std::vector<PaletteEntry> palette = k.palette;
    merge_close_colors(palette, k.delta);
    EXPECT_EQ(palette, k.merged) << k.what;
  }
}

TEST(SnapToPixels, TakesTheNearestPixelsOwnBytes) {
  // The pixel list holds the kept pixels 1, 2 and 4 of the image.
  const DecodedImage image = grid("RGWBK");
  const std::vector<LAB> all = pixels_of(image);
  const std::vector<LAB> kept = {all[1], all[2], all[4]};
  const std::vector<std::uint32_t> origin = {1, 2, 4};
  std::vector<PaletteEntry> palette = {{lab({38, 150, 62}), 0.5f},
                                       {lab({250, 250, 250}), 0.25f},
                                       {lab(red), 0.25f}};  // red was left out: the nearest kept is taken
  const std::vector<RGB> exact = snap_to_pixels(palette, kept, origin, image);
  EXPECT_EQ(exact, (std::vector<RGB>{{40, 160, 60}, white, {0, 0, 0}}));
  EXPECT_EQ(palette, (std::vector<PaletteEntry>{{all[1], 0.5f}, {all[2], 0.25f}, {all[4], 0.25f}}));
  // Without an origin, positions in the list are positions in the image.
  std::vector<PaletteEntry> again = {{lab({195, 32, 30}), 1.0f}};
  EXPECT_EQ(snap_to_pixels(again, all, {}, image), std::vector<RGB>{red});
}

TEST(SortPalette, OrdersStablyByEachKey) {
  // The grays' centroids are exactly gray, so that they tie in chroma.
  const RGB gray{128, 128, 128};
  const RGB dark_blue{20, 20, 120};
  const RGB orange{230, 140, 20};
  const RGB pale_red{230, 200, 200};
  const RGB light_gray{200, 200, 200};
  const std::vector<std::pair<RGB, LAB>> colors = {{gray, LAB{53.6f, 0, 0}},
                                                   {dark_blue, lab(dark_blue)},
                                                   {orange, lab(orange)},
                                                   {pale_red, lab(pale_red)},
                                                   {light_gray, LAB{81.3f, 0, 0}}};
  const struct {
    SortOrder order;
    std::vector<RGB> sorted;
  } cases[] = {
      {SortOrder::dominance, {gray, dark_blue, orange, pale_red, light_gray}},
      {SortOrder::lightness, {dark_blue, gray, orange, light_gray, pale_red}},
      {SortOrder::hue, {gray, light_gray, pale_red, orange, dark_blue}},  // grays first, in their order
      {SortOrder::chroma, {orange, dark_blue, pale_red, gray, light_gray}},
  };
  for (const auto& c : cases) {
    std::vector<PaletteEntry> palette;
    std::vector<RGB> exact;
    for (const auto& [rgb, centroid] : colors) {
      palette.push_back({centroid, 0.2f});
      exact.push_back(rgb);
    }
    sort_palette(palette, exact, c.order);
    EXPECT_EQ(exact, c.sorted) << static_cast<int>(c.order);
    for (std::size_t i = 0; i < palette.size(); ++i) {
      const auto pair = std::find_if(colors.begin(), colors.end(), [&](const auto& p) { return p.first == exact[i]; });
      EXPECT_EQ(palette[i].centroid, pair->second) << "entries and their colors move together";
    }
  }
  // Without exact colors, none are made up.
  std::vector<PaletteEntry> palette = {{lab(orange), 0.5f}, {lab(dark_blue), 0.5f}};
  std::vector<RGB> none;
  sort_palette(palette, none, SortOrder::lightness);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(palette, (std::vector<PaletteEntry>{{lab(dark_blue), 0.5f}, {lab(orange), 0.5f}}));
}

TEST(SelectPixels, LeavesOutStepByStepAndNamesTheStepThatLeftNothing) {
  const DecodedImage image = grid("WWWW|WRGW|WWWW");
  PaletteControls background;
  background.background = 10.0f;
  PaletteControls exclude_all;
  exclude_all.exclude = {{lab(white), 5}, {lab(red), 5}, {lab({40, 160, 60}), 5}};
  PaletteControls exclude_red_background;
  exclude_red_background.exclude = {{lab(red), 5}, {lab({40, 160, 60}), 5}};
  exclude_red_background.background = 10.0f;
  exclude_red_background.snap = true;
  const struct {
    std::string what;
    const PaletteControls& controls;
    std::optional<std::string> error;
    std::size_t kept;
    std::vector<std::uint32_t> origin;
  } cases[] = {
      {"none", PaletteControls{}, {}, 12, {}},
      {"background", background, {}, 2, {}},
      {"every color excluded", exclude_all, "Every pixel left is within a color of --exclude", 0, {}},
      {"red and green excluded, then background",
       exclude_red_background,
       "Every pixel left is background (--background)",
       0,
       {}},
  };
  for (const auto& c : cases) {
    std::vector<LAB> pixels = pixels_of(image);
    std::vector<std::uint32_t> origin;
    const std::optional<IntakeError> error = select_pixels(image, 0, c.controls, pixels, origin);
    ASSERT_EQ(error.has_value(), c.error.has_value()) << c.what;
    if (error) {
      EXPECT_EQ(error->message, *c.error) << c.what;
      continue;
    }
    EXPECT_EQ(pixels.size(), c.kept) << c.what;
    EXPECT_EQ(origin, c.origin) << c.what;
  }
  PaletteControls snapped = background;
  snapped.snap = true;
  std::vector<LAB> pixels = pixels_of(image);
  std::vector<std::uint32_t> origin;
  EXPECT_FALSE(select_pixels(image, 0, snapped, pixels, origin));
  EXPECT_EQ(origin, (std::vector<std::uint32_t>{5, 6}));
  EXPECT_EQ(pixels, (std::vector<LAB>{lab(red), lab({40, 160, 60})}));
}

TEST(PaletteOfSampled, SnapsAndKeepsTheBytesWithTheSortedPalette) {
  // The background left out, red and blue come back exactly, darker first.
  const DecodedImage image = grid("WWWWWW|WRRRRW|WRRRRW|WBBBBW|WWWWWW");
  PaletteControls controls;
  controls.background = 10.0f;
  controls.snap = true;
  controls.sort = SortOrder::lightness;
  const auto result = palette_of_sampled(SampledImage{image, pixels_of(image), {}}, 5, 0, 1, controls);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->exact, (std::vector<RGB>{{30, 40, 190}, red}));  // blue is darker
  ASSERT_EQ(result->palette.size(), 2u);
  EXPECT_EQ(result->palette[0].centroid, lab({30, 40, 190}));
  EXPECT_FLOAT_EQ(result->palette[0].dominance, 4.0f / 12);  // of the pixels kept
  EXPECT_EQ(result->palette[1].centroid, lab(red));
  EXPECT_FLOAT_EQ(result->palette[1].dominance, 8.0f / 12);
  // Off, nothing exact is kept.
  EXPECT_TRUE(palette_of_sampled(SampledImage{image, pixels_of(image), {}}, 5, 0, 1, {})->exact.empty());
}

}  // namespace
}  // namespace hueloom
