// The palette controls: pixels left out before clustering (--exclude,
// --background) and what is done to the palette after it (--merge, --snap,
// --sort).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hueloom/color.hpp"
#include "hueloom/palette.hpp"
#include "main/intake/image/decoded_image.hpp"
#include "main/options/run_options.hpp"

namespace hueloom {

/// Marks in `left_out` each pixel of `pixels` within the delta of an
/// excluded color (CIE94 from that color, the delta included).
void mark_excluded(std::span<const LAB> pixels, std::span<const ExcludedColor> exclude, std::vector<bool>& left_out);

/// The color of `image`'s border, when it has one: the most common RGB of
/// its edge pixels (the lowest of equally common ones), provided that at
/// least half of the edge pixels lie within `delta` of it (CIE94 from that
/// color). `pixels` is the image's pixel list.
std::optional<LAB> border_color(const DecodedImage& image, std::span<const LAB> pixels, float delta);

/// Marks in `left_out` the background of `image`, whose pixel list is
/// `pixels`: the pixels connected to the border, through horizontal and
/// vertical neighbours, by pixels within `delta` of border_color(), starting
/// from the edge pixels within `delta` of it. Marks nothing when the border
/// has no color of its own.
void mark_background(const DecodedImage& image, std::span<const LAB> pixels, float delta, std::vector<bool>& left_out);

/// While two colors of `palette` (sorted by dominance, largest first) are
/// closer than `delta`, merges the closest pair into their
/// dominance-weighted mean with the dominances added, keeping the palette
/// sorted. A pair's difference is CIE94 from the color earlier in the
/// palette; of equally close pairs, the first in palette order is merged.
void merge_close_colors(std::vector<PaletteEntry>& palette, float delta);

/// Moves each centroid of `palette` to the pixel of `pixels` nearest to it
/// (CIE94 from the centroid; the first of equally near ones) and returns
/// that pixel's RGB, read from `image` at `origin`[its position in
/// `pixels`], or at that position itself when `origin` is empty.
/// Dominances stay.
std::vector<RGB> snap_to_pixels(std::vector<PaletteEntry>& palette, std::span<const LAB> pixels,
                                std::span<const std::uint32_t> origin, const DecodedImage& image);

/// Orders `palette` (and `exact`, the RGB of each entry when not empty)
/// by `order`, stably; the RGB of an entry is `exact`'s or that of its
/// centroid.
void sort_palette(std::vector<PaletteEntry>& palette, std::vector<RGB>& exact, SortOrder order);

}  // namespace hueloom
