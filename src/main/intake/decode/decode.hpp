// Choosing the decoder for a format.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// Decodes `bytes` as `format`. The Png and Tiff decoders make `check` on
/// the size in the header before decoding any pixel; the others ignore it.
Expected<DecodedImage, IntakeError> decode_image(std::span<const std::uint8_t> bytes, ImageFormat format,
                                                 const SizeCheck& check = {});

}  // namespace hueloom
