// The stored color-name table, data/colornames.cbor, embedded in the
// executable at build time (see cmake/EmbedBytes.cmake).
#pragma once

#include <cstdint>
#include <span>

namespace hueloom {

/// The bytes of data/colornames.cbor, valid for the whole process.
std::span<const std::uint8_t> embedded_color_names();

}  // namespace hueloom
