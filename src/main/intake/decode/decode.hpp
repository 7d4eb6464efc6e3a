// Choosing the decoder for a format.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "main/intake/image/row_sink.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// Decodes `bytes` as `format` into `sink`: the decoders of the row formats
/// hand their rows over as they decode them, the others their image whole.
/// The Png, Tiff, Hdr, Pnm and Farbfeld decoders start the sink (and so
/// make its size check) before decoding any pixel; the others once they
/// have decoded the image.
SinkResult decode_into(std::span<const std::uint8_t> bytes, ImageFormat format, RowSink& sink);

/// decode_into() a whole image, with `check` made on the size.
Expected<DecodedImage, IntakeError> decode_image(std::span<const std::uint8_t> bytes, ImageFormat format,
                                                 const SizeCheck& check = {});

}  // namespace hueloom
