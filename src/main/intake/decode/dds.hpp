// The Dds decoder.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/image/image.hpp"
#include "main/intake/image/row_sink.hpp"

namespace hueloom {

/// Decodes Dds data held in memory into `sink`, started once the header
/// has been read: the top level is decoded whole, into a held image.
SinkResult decode_dds(std::span<const std::uint8_t> bytes, RowSink& sink);

/// Decodes Dds data held in memory.
Expected<DecodedImage, IntakeError> decode_dds(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
