// One color channel of a packed pixel, given by a bit mask (BMP bit fields,
// uncompressed DDS layouts), and its value scaled to 8 bits.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

namespace hueloom {

struct ChannelMask {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;  ///< largest value of the channel, 0 when absent

  /// The channel of `mask`, or nullopt when its bits are not contiguous or
  /// do not fit in `bits_per_pixel`.
  static std::optional<ChannelMask> from(std::uint32_t mask, int bits_per_pixel) {
    if (mask == 0) return ChannelMask{};
    if (bits_per_pixel < 32 && (mask >> bits_per_pixel) != 0) return std::nullopt;
    const int shift = std::countr_zero(mask);
    const std::uint32_t max = mask >> shift;
    if ((max & (max + 1)) != 0) return std::nullopt;
    return ChannelMask{mask, shift, max};
  }

  bool present() const { return max != 0; }

  /// The channel's value in `pixel`, scaled to 0..255 with rounding;
  /// `absent` when the mask is empty.
  std::uint8_t value8(std::uint32_t pixel, std::uint8_t absent = 0) const {
    if (max == 0) return absent;
    const std::uint64_t value = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
  }
};

}  // namespace hueloom
