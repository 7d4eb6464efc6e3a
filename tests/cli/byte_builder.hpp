// Builds small binary inputs for decoder tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace hueloom::testing {

struct ByteBuilder {
  std::vector<std::uint8_t> bytes;

  ByteBuilder& text(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  ByteBuilder& raw(std::initializer_list<std::uint8_t> values) {
    bytes.insert(bytes.end(), values.begin(), values.end());
    return *this;
  }
  ByteBuilder& le16(std::uint32_t v) { return raw({std::uint8_t(v), std::uint8_t(v >> 8)}); }
  ByteBuilder& le32(std::uint32_t v) { return le16(v & 0xFFFF).le16(v >> 16); }
  ByteBuilder& be16(std::uint32_t v) { return raw({std::uint8_t(v >> 8), std::uint8_t(v)}); }
  ByteBuilder& be32(std::uint32_t v) { return be16(v >> 16).be16(v & 0xFFFF); }
  ByteBuilder& zeros(std::size_t n) {
    bytes.resize(bytes.size() + n, 0);
    return *this;
  }
};

/// The 16-bit samples of a decoded image, in host order.
inline std::vector<std::uint16_t> samples16(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint16_t> out(data.size() / 2);
  std::memcpy(out.data(), data.data(), out.size() * 2);
  return out;
}

}  // namespace hueloom::testing
