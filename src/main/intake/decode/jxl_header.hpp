// The size a JPEG XL codestream declares in its first bytes, read without
// libjxl: what the tool needs to know of an input before a child process
// decodes it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace hueloom {

/// What libjxl maps for each pixel while it decodes a frame into the 8-bit
/// output buffer, beside that buffer: measured at its peak for lossy and
/// lossless photographs of 24 and 48 million pixels. Lossless data maps
/// the most, about 12 bytes a pixel of address space, of which it touches
/// about 3 (lossy data 3 to 4, all touched); the child's kernel limit is on
/// the address space, so that is what is charged. A file that needs more
/// (many extra channels, say) is stopped by that limit.
inline constexpr std::uint64_t jxl_library_bytes_per_pixel = 12;

/// The pixels of the image that JPEG XL data (a bare codestream, or one in
/// the container's "jxlc" or "jxlp" boxes) declares in its size header;
/// nothing when the header cannot be read.
std::optional<std::uint64_t> jxl_declared_pixels(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
