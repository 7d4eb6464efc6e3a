// The whole-image intake path, which hueloom() does not take for Jpeg data:
// for the tests and benchmarks that compare the streamed path with it.
#pragma once

#include <string_view>

#include "main/intake/image/image.hpp"
#include "main/intake/image/intake_error.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// The decoded image that `input` names, fetched or read as by
/// load_sampled_image() and decoded whole, whatever its format.
Expected<DecodedImage, IntakeError> load_image(std::string_view input);

}  // namespace hueloom
