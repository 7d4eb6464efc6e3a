// Choosing the decoder for a format.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// Decodes `bytes` as `format`.
Expected<DecodedImage, IntakeError> decode_image(std::span<const std::uint8_t> bytes, ImageFormat format);

}  // namespace hueloom
