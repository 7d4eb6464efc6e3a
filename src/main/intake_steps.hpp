// The steps of image intake, one function each, for hueloom() and its tests.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "hueloom/color.hpp"
#include "hueloom/palette.hpp"
#include "main/expected.hpp"
#include "main/image.hpp"
#include "main/intake.hpp"
#include "main/intake_error.hpp"

namespace hueloom {

/// Whether `input` is fetched over the network: it begins with exactly
/// "http://" or "https://" (case-sensitive). Anything else is a file path.
bool is_url(std::string_view input);

/// The decoded image that `input` names: a URL is fetched and its format
/// taken from the body's leading bytes; a file is opened, its format taken
/// from the name's extension, then read (at most max_file_bytes) and decoded.
Expected<DecodedImage, IntakeError> load_image(std::string_view input);

/// "The image has no pixels to sample": the image, or its resampled form,
/// has a side of length 0.
IntakeError no_pixels_error();

/// Every pixel of `image`, rows from the top, left to right, as LAB: gray
/// copied to red, green and blue, 16-bit samples cut to their high byte,
/// alpha ignored.
std::vector<LAB> collect_pixels(const DecodedImage& image);

/// Orders `palette` by dominance, largest first; entries of equal dominance
/// keep their order.
void sort_by_dominance(std::vector<PaletteEntry>& palette);

/// Resamples `image` to 512 pixels on its longer side, then converts,
/// clusters into `count` colors and sorts, timing those last three steps.
/// `image` is released once it has been resampled.
Expected<IntakeResult, IntakeError> palette_of(DecodedImage image, std::uint8_t count);

}  // namespace hueloom
