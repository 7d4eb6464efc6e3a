// The palette controls: pixels left out before clustering and what is done
// to the palette after it.
#include "main/intake/palette_controls.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>

#include "main/intake/image/pixel_conversion.hpp"

namespace hueloom {
namespace {

/// The indices of `image`'s edge pixels, each once: the top and bottom
/// rows, then the first and last pixel of the rows between.
std::vector<std::size_t> edge_pixels(const DecodedImage& image) {
  // Indices are row by row, y * width + x. A 3x3 image gives 0, 1, 2, 6, 7, 8, 3, 5: the center,
  // 4, is absent.
  const std::size_t width = image.width;
  const std::size_t height = image.height;
  std::vector<std::size_t> edge;
  if (width == 0 || height == 0) return edge;
  for (std::size_t x = 0; x < width; ++x) edge.push_back(x);
  // With a single row the top is also the bottom, and adding it again would count its pixels twice
  // in border_color()'s vote.
  if (height > 1) {
    for (std::size_t x = 0; x < width; ++x) edge.push_back((height - 1) * width + x);
  }
  for (std::size_t y = 1; y + 1 < height; ++y) {
    edge.push_back(y * width);
    // In a one-pixel-wide image the first pixel of a row is also its last.
    if (width > 1) edge.push_back(y * width + width - 1);
  }
  return edge;
}

// Red sits in the highest bits, so {1, 2, 3} becomes 0x010203. border_color() undoes this with the
// same shifts.
std::uint32_t packed(RGB rgb) {
  return (std::uint32_t{rgb.r} << 16) | (std::uint32_t{rgb.g} << 8) | rgb.b;
}

/// The most common value of `values`, the lowest of equally common ones;
/// `values` must not be empty. Sorts `values`.
std::uint32_t most_common(std::vector<std::uint32_t>& values) {
  // Sorting puts equal values side by side, so each color is one run and counting needs no map.
  std::sort(values.begin(), values.end());
  std::uint32_t best = values.front();
  std::size_t best_run = 0;
  for (std::size_t i = 0; i < values.size();) {
    std::size_t j = i;
    while (j < values.size() && values[j] == values[i]) ++j;
    // Strictly longer, so the earlier, lower value wins a tie: 5, 3, 5, 3 sorts to 3, 3, 5, 5 and
    // gives 3.
    if (j - i > best_run) {
      best = values[i];
      best_run = j - i;
    }
    i = j;
  }
  return best;
}

/// The dominance-weighted mean of `a` and `b`, the plain mean when both
/// weigh nothing.
PaletteEntry merged(const PaletteEntry& a, const PaletteEntry& b) {
  const float total = a.dominance + b.dominance;
  // Dividing by a zero total below would give NaN centroids.
  if (total == 0.0f) {
    return {LAB{(a.centroid.l + b.centroid.l) * 0.5f, (a.centroid.a + b.centroid.a) * 0.5f,
                (a.centroid.b + b.centroid.b) * 0.5f},
            0.0f};
  }
  // Lightness 40 at dominance 0.3 and 80 at 0.1 give (12 + 8) / 0.4 = 50. The merged entry takes
  // the summed dominance, so the palette's total is unchanged.
  const auto mean = [&](float x, float y) { return (x * a.dominance + y * b.dominance) / total; };
  return {LAB{mean(a.centroid.l, b.centroid.l), mean(a.centroid.a, b.centroid.a), mean(a.centroid.b, b.centroid.b)},
          total};
}

/// The key that `order` sorts `entry`, of RGB `rgb`, by: smaller first.
float sort_key(const PaletteEntry& entry, RGB rgb, SortOrder order) {
  switch (order) {
    // Negated because the keys are sorted in ascending order; chroma does the same.
    case SortOrder::dominance: return -entry.dominance;
    case SortOrder::lightness: return entry.centroid.l;
    case SortOrder::hue: {
      const HSL hsl = HSL::from_rgb(rgb);
      return hsl.s == 0.0f ? -1.0f : hsl.h * 360.0f;  // grays before every hue
    }
    case SortOrder::chroma:
      return -std::sqrt(entry.centroid.a * entry.centroid.a + entry.centroid.b * entry.centroid.b);
  }
  return 0.0f;
}

}  // namespace

// Only ever sets marks, so those of earlier steps survive. `left_out` needs an element for each
// pixel, and a distance equal to the excluded color's delta counts as within.
void mark_excluded(std::span<const LAB> pixels, std::span<const ExcludedColor> exclude, std::vector<bool>& left_out) {
  const auto within = [&](const LAB& pixel) {
    return std::any_of(exclude.begin(), exclude.end(),
                       [&](const ExcludedColor& excluded) { return excluded.color.delta_e(pixel) <= excluded.delta; });
  };
  // Runs of one color are common: the last answer is kept.
  std::optional<LAB> last;
  bool last_within = false;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (left_out[i]) continue;
    if (!last || !(pixels[i] == *last)) {
      last = pixels[i];
      last_within = within(pixels[i]);
    }
    if (last_within) left_out[i] = true;
  }
}

// `pixels` must still be the full list, index for index with `image`. That is why select_pixels()
// only marks pixels in its steps and compacts the list at the end.
std::optional<LAB> border_color(const DecodedImage& image, std::span<const LAB> pixels, float delta) {
  const std::vector<std::size_t> edge = edge_pixels(image);
  if (edge.empty()) return std::nullopt;
  std::vector<std::uint32_t> colors;
  colors.reserve(edge.size());
  for (const std::size_t i : edge) colors.push_back(packed(rgb_at(image, i)));
  const std::uint32_t common = most_common(colors);
  const LAB color = LAB::from_rgb(RGB{static_cast<std::uint8_t>(common >> 16), static_cast<std::uint8_t>(common >> 8),
                                      static_cast<std::uint8_t>(common)});
  // The vote takes exact RGB values, but support is counted by distance, so a slightly noisy
  // border still backs its most common color.
  const auto near =
      std::count_if(edge.begin(), edge.end(), [&](std::size_t i) { return color.delta_e(pixels[i]) <= delta; });
  // At least half the edge must be near: of 8 edge pixels, 4 are enough (8 < 8 is false) and 3 are
  // not (6 < 8).
  if (static_cast<std::size_t>(near) * 2 < edge.size()) return std::nullopt;
  return color;
}

// A flood fill from the edge through pixels near the border color. An area of that color enclosed
// by others is not reached and stays in. Marks already in `left_out` are not consulted, so the
// fill also passes through pixels left out earlier.
void mark_background(const DecodedImage& image, std::span<const LAB> pixels, float delta, std::vector<bool>& left_out) {
  const std::optional<LAB> color = border_color(image, pixels, delta);
  if (!color) return;
  const std::size_t width = image.width;
  const std::size_t height = image.height;
  // Each pixel is tested once: 0 not yet, 1 background (queued), 2 not.
  // Neighbours are mostly of one color, so the last answer is kept.
  std::vector<std::uint8_t> state(pixels.size(), 0);
  std::vector<std::size_t> queue;
  LAB last = pixels.front();
  bool last_near = color->delta_e(last) <= delta;
  const auto visit = [&](std::size_t i) {
    if (state[i] != 0) return;
    if (!(pixels[i] == last)) {
      last = pixels[i];
      last_near = color->delta_e(last) <= delta;
    }
    const bool near = last_near;
    // Set when queued, not when taken out, so a pixel reached from several neighbours enters the
    // queue once.
    state[i] = near ? 1 : 2;
    if (near) queue.push_back(i);
  };
  for (const std::size_t i : edge_pixels(image)) visit(i);
  while (!queue.empty()) {
    const std::size_t i = queue.back();
    queue.pop_back();
    left_out[i] = true;
    const std::size_t x = i % width;
    const std::size_t y = i / width;
    // The x checks keep the fill from wrapping between rows: at width 4, pixel 4 starts row 1, and
    // 4 - 1 would be the end of row 0.
    if (x > 0) visit(i - 1);
    if (x + 1 < width) visit(i + 1);
    if (y > 0) visit(i - width);
    if (y + 1 < height) visit(i + width);
  }
}

// Merges one pair per round, the closest, then measures again, because the merged centroid has
// moved and may now be near another. Each round removes an entry, so the loop ends.
void merge_close_colors(std::vector<PaletteEntry>& palette, float delta) {
  while (palette.size() > 1) {
    std::size_t first = 0;
    std::size_t second = 0;
    // Starting at `delta` with a strict comparison leaves a pair exactly `delta` apart unmerged.
    float closest = delta;
    for (std::size_t i = 0; i < palette.size(); ++i) {
      for (std::size_t j = i + 1; j < palette.size(); ++j) {
        const float difference = palette[i].centroid.delta_e(palette[j].centroid);
        if (difference < closest) {
          closest = difference;
          first = i;
          second = j;
        }
      }
    }
    if (first == second) return;  // no pair closer than delta
    palette[first] = merged(palette[first], palette[second]);
    // `second` is always the larger index, so erasing it does not shift the merged entry at
    // `first`.
    palette.erase(palette.begin() + static_cast<std::ptrdiff_t>(second));
    // A merged entry can overtake others: from 0.4, 0.35, 0.25, merging the last two gives 0.6,
    // which moves to the front.
    std::stable_sort(palette.begin(), palette.end(),
                     [](const PaletteEntry& a, const PaletteEntry& b) { return a.dominance > b.dominance; });
  }
}

// `pixels` must not be empty. Two entries may land on the same pixel; both are kept, with their
// dominance unchanged.
std::vector<RGB> snap_to_pixels(std::vector<PaletteEntry>& palette, std::span<const LAB> pixels,
                                std::span<const std::uint32_t> origin, const DecodedImage& image) {
  std::vector<RGB> exact;
  exact.reserve(palette.size());
  for (PaletteEntry& entry : palette) {
    const std::size_t nearest = entry.centroid.nearest(pixels).index;
    entry.centroid = pixels[nearest];
    // `nearest` counts in the compacted list, while the image still has every pixel, so `origin`
    // translates it. An empty `origin` means that nothing was left out and the positions agree.
    exact.push_back(rgb_at(image, origin.empty() ? nearest : origin[nearest]));
  }
  return exact;
}

void sort_palette(std::vector<PaletteEntry>& palette, std::vector<RGB>& exact, SortOrder order) {
  std::vector<float> keys;
  keys.reserve(palette.size());
  for (std::size_t i = 0; i < palette.size(); ++i) {
    // Hue is taken from the snapped pixel's own bytes when there are any, matching the color
    // reported.
    const RGB rgb = exact.empty() ? RGB::from_lab(palette[i].centroid) : exact[i];
    keys.push_back(sort_key(palette[i], rgb, order));
  }
  std::vector<std::size_t> order_of(palette.size());
  std::iota(order_of.begin(), order_of.end(), std::size_t{0});
  // Indices are sorted rather than entries, so that one order can be applied to both lists and
  // exact[i] keeps belonging to palette[i]. Equal keys, such as those of several grays by hue,
  // stay in their incoming order.
  std::stable_sort(order_of.begin(), order_of.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<PaletteEntry> sorted_palette;
  std::vector<RGB> sorted_exact;
  for (const std::size_t i : order_of) {
    sorted_palette.push_back(palette[i]);
    if (!exact.empty()) sorted_exact.push_back(exact[i]);
  }
  palette = std::move(sorted_palette);
  exact = std::move(sorted_exact);
}

}  // namespace hueloom
