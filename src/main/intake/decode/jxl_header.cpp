// The codestream's signature (FF 0A) and its SizeHeader, read bit by bit
// from the least significant bit of each byte.
#include "main/intake/decode/jxl_header.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace hueloom {
namespace {

using Bytes = std::span<const std::uint8_t>;

/// The first bytes of the codestream: the data itself, or the payloads of
/// its container's codestream boxes joined (a "jxlp" box's after its
/// 4-byte index), as far as `wanted` bytes.
std::vector<std::uint8_t> codestream_start(Bytes bytes, std::size_t wanted) {
  constexpr std::array<std::uint8_t, 12> container = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  if (bytes.size() < container.size() || !std::equal(container.begin(), container.end(), bytes.begin())) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), wanted))};
  }
  std::vector<std::uint8_t> out;
  std::size_t at = 0;
  while (out.size() < wanted && bytes.size() - at >= 8) {
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < 4; ++i) size = size << 8 | bytes[at + i];
    const Bytes type = bytes.subspan(at + 4, 4);
    std::size_t header = 8;
    if (size == 1) {
      if (bytes.size() - at < 16) break;
      size = 0;
      for (std::size_t i = 8; i < 16; ++i) size = size << 8 | bytes[at + i];
      header = 16;
    } else if (size == 0) {
      size = bytes.size() - at;
    }
    if (size < header || size > bytes.size() - at) break;
    Bytes payload = bytes.subspan(at + header, static_cast<std::size_t>(size) - header);
    const auto is = [&](const char* name) { return std::equal(type.begin(), type.end(), name); };
    if (is("jxlp")) payload = payload.size() >= 4 ? payload.subspan(4) : Bytes{};
    if (is("jxlc") || is("jxlp")) {
      const std::size_t take = std::min(payload.size(), wanted - out.size());
      out.insert(out.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(take));
    }
    at += static_cast<std::size_t>(size);
  }
  return out;
}

/// Bits from the least significant of each byte; a read past the end sets
/// `failed`.
class BitReader {
public:
  explicit BitReader(Bytes bytes) : bytes_(bytes) {}
  std::uint32_t read(unsigned bits) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < bits; ++i) {
      if (at_ / 8 >= bytes_.size()) {
        failed = true;
        return 0;
      }
      value |= static_cast<std::uint32_t>((bytes_[at_ / 8] >> (at_ % 8)) & 1) << i;
      ++at_;
    }
    return value;
  }
  /// A U32 of the four distributions of the size header: 9, 13, 18 or 30
  /// bits, the selector first.
  std::uint32_t read_size() {
    constexpr std::array<unsigned, 4> bits = {9, 13, 18, 30};
    return read(bits[read(2)]);
  }
  bool failed = false;

private:
  Bytes bytes_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<std::uint64_t> jxl_declared_pixels(Bytes bytes) {
  const std::vector<std::uint8_t> start = codestream_start(bytes, 16);
  if (start.size() < 2 || start[0] != 0xFF || start[1] != 0x0A) return std::nullopt;
  BitReader in(Bytes(start).subspan(2));
  const bool small = in.read(1) != 0;
  const std::uint64_t height = small ? (std::uint64_t{in.read(5)} + 1) * 8 : std::uint64_t{in.read_size()} + 1;
  const std::uint32_t ratio = in.read(3);
  std::uint64_t width = 0;
  if (ratio == 0) {
    width = small ? (std::uint64_t{in.read(5)} + 1) * 8 : std::uint64_t{in.read_size()} + 1;
  } else {
    // The fixed aspect ratios, width to height.
    constexpr std::array<std::array<std::uint64_t, 2>, 8> ratios = {
        {{1, 1}, {1, 1}, {12, 10}, {4, 3}, {3, 2}, {16, 9}, {5, 4}, {2, 1}}};
    width = height * ratios[ratio][0] / ratios[ratio][1];
  }
  if (in.failed) return std::nullopt;
  return width * height;
}

}  // namespace hueloom
