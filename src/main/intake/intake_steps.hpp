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
#include "main/intake/image/memory_budget.hpp"
#include "main/intake/intake_result.hpp"
#include "main/intake/resample/resampling_sink.hpp"
#include "main/intake/resample/sampled_image.hpp"
#include "main/options/run_options.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// Whether `input` names standard input: it is exactly "-".
bool is_stdin(std::string_view input);

/// Whether `input` is fetched over the network: it begins with exactly
/// "http://" or "https://" (case-sensitive). Anything else is a file path.
bool is_url(std::string_view input);

/// How the text of an input is taken: as the command line does (a URL, "-"
/// or a path, by its text), or as a file path or URL whatever it looks like.
enum class InputKind { by_text, file, url };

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
/// `kind` says how `input` is taken.
/// The encoded bytes and what the decoder holds are charged to the budget
/// of `limits` (the run's, shared with the other inputs under way), or to
/// one of max_memory of its own: a URL or standard input of no known
/// format fails as soon as its first bytes have come. An input the budget
/// evicts (MemoryBudget) is read and decoded again from its start. The
/// rows are resampled as `overlap` says. The charges go to `hold` when one
/// is given (made on the limits' budget, restartable unless `input` is
/// standard input), which then keeps that of the resampled image
/// (ResamplingSink::working_bytes()) for the clustering to come; else to a
/// hold of its own.
Expected<SampledImage, IntakeError> load_sampled_image(std::string_view input, const DecodeLimits& limits = {},
                                                       bool to_srgb = false, InputKind kind = InputKind::by_text,
                                                       RowOverlap overlap = RowOverlap::Thread,
                                                       MemoryHold* hold = nullptr);

/// The image held by `bytes`, its format taken from their leading bytes,
/// resampled as load_sampled_image() does.
Expected<SampledImage, IntakeError> sample_encoded(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {},
                                                   bool to_srgb = false);

/// The image of `width` × `height` 8-bit pixels of `layout` at `data`,
/// each row `stride` bytes after the one above it, resampled as a decoded
/// image is, within `limits`.
Expected<SampledImage, IntakeError> sample_pixels(const std::uint8_t* data, std::uint32_t width, std::uint32_t height,
                                                  std::size_t stride, PixelLayout layout,
                                                  const DecodeLimits& limits = {});

/// Orders `palette` by dominance, largest first; entries of equal dominance
/// keep their order.
void sort_by_dominance(std::vector<PaletteEntry>& palette);

/// Leaves out of `pixels`, the pixel list of `image`, those whose alpha (cut
/// to 8 bits) is below `alpha_threshold`, then those within a color of
/// controls.exclude (mark_excluded), then, with controls.background, the
/// background (mark_background), keeping the others' order. With
/// controls.snap, `origin` is given the position in `image` of each pixel
/// kept (left empty when every pixel is kept). Gives
/// all_transparent_error(), all_excluded_error() or all_background_error()
/// from the step that leaves no pixel, or nothing.
std::optional<IntakeError> select_pixels(const DecodedImage& image, std::uint8_t alpha_threshold,
                                         const PaletteControls& controls, std::vector<LAB>& pixels,
                                         std::vector<std::uint32_t>& origin);

/// Leaves out pixels of the resampled image `sampled` (select_pixels),
/// clusters the rest into `count` colors and sorts the palette by
/// dominance; then, as `controls` say, merges close colors, snaps each to
/// its nearest pixel and orders the palette; timing those steps (with the
/// conversion time that came with the pixel list). The pixel list is freed
/// once done with. The draws are seeded with `seed` when one is given.
Expected<IntakeResult, IntakeError> palette_of_sampled(SampledImage sampled, std::uint8_t count,
                                                       std::uint8_t alpha_threshold = 0,
                                                       std::optional<std::uint64_t> seed = std::nullopt,
                                                       const PaletteControls& controls = {});

}  // namespace hueloom
