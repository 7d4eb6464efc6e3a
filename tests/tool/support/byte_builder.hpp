// Builds small binary inputs for decoder tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace hueloom::testing {

// The appending members are kept out of line: inlined into long call
// chains they trip GCC 12's false -Warray-bounds/-Wstringop-overflow.
struct ByteBuilder {
  std::vector<std::uint8_t> bytes;

  [[gnu::noinline]] ByteBuilder& text(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  [[gnu::noinline]] ByteBuilder& raw(std::initializer_list<std::uint8_t> values) {
    bytes.insert(bytes.end(), values.begin(), values.end());
    return *this;
  }
  ByteBuilder& le16(std::uint32_t v) { return raw({std::uint8_t(v), std::uint8_t(v >> 8)}); }
  ByteBuilder& le32(std::uint32_t v) { return le16(v & 0xFFFF).le16(v >> 16); }
  ByteBuilder& be16(std::uint32_t v) { return raw({std::uint8_t(v >> 8), std::uint8_t(v)}); }
  ByteBuilder& be32(std::uint32_t v) { return be16(v >> 16).be16(v & 0xFFFF); }
  [[gnu::noinline]] ByteBuilder& zeros(std::size_t n) {
    bytes.insert(bytes.end(), n, std::uint8_t{0});
    return *this;
  }
};

/// The 16-bit samples of a decoded image, in host order.
inline std::vector<std::uint16_t> samples16(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint16_t> out(data.size() / 2);
  std::memcpy(out.data(), data.data(), out.size() * 2);
  return out;
}

/// `bytes` without their last `count` bytes.
inline std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t count) {
  bytes.resize(bytes.size() - count);
  return bytes;
}

}  // namespace hueloom::testing
