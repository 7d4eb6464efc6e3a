// The steps of image intake, one function each, that hueloom() takes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "hueloom/color.hpp"
#include "hueloom/palette.hpp"
#include "main/intake/image/decode_limits.hpp"
#include "main/intake/image/decoded_image.hpp"
#include "main/intake/image/intake_error.hpp"
#include "main/intake/intake_result.hpp"
#include "main/intake/resample/sampled_image.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// Whether `input` names standard input: it is exactly "-".
bool is_stdin(std::string_view input);

/// Whether `input` is fetched over the network: it begins with exactly
/// "http://" or "https://" (case-sensitive). Anything else is a file path.
bool is_url(std::string_view input);

/// The image that `input` names, resampled to sampled_size() with its pixel
/// list: a URL is
/// fetched and its format taken from the body's leading bytes, and so is
/// standard input ("-"), read to its end (at most max_file_bytes); a file is
/// opened, its format taken from the name's extension, then read (at most
/// max_file_bytes). The image is decoded into a ResamplingSink within
/// `limits`: a size that samples to no pixels fails with
/// no_pixels_error() once the decoder has read it, before the pixels are
/// decoded. With `to_srgb` the resampled pixels are converted from the
/// image's color profile to sRGB (ResamplingSink::convert_to_srgb()).
Expected<SampledImage, IntakeError> load_sampled_image(std::string_view input, const DecodeLimits& limits = {},
                                                       bool to_srgb = false);

/// Orders `palette` by dominance, largest first; entries of equal dominance
/// keep their order.
void sort_by_dominance(std::vector<PaletteEntry>& palette);

/// Leaves out of `pixels`, the pixel list of `image`, those whose alpha (cut
/// to 8 bits) is below `threshold`, keeping the others' order. Images
/// without alpha keep every pixel.
void drop_transparent(const DecodedImage& image, std::uint8_t threshold, std::vector<LAB>& pixels);

/// Leaves out the pixels of the resampled image `sampled` below
/// `alpha_threshold` (drop_transparent), clusters them into `count` colors
/// and sorts the palette, timing those steps (with the conversion time that
/// came with the pixel list). The pixel list is freed once clustered. The draws are
/// seeded with `seed` when one is given. Fails with
/// all_transparent_error() when the threshold leaves no pixel.
Expected<IntakeResult, IntakeError> palette_of_sampled(SampledImage sampled, std::uint8_t count,
                                                       std::uint8_t alpha_threshold = 0,
                                                       std::optional<std::uint64_t> seed = std::nullopt);

}  // namespace hueloom
