// Builds small bitmaps (BMP files and icon images) for decoder tests.
#pragma once

#include <cstdint>
#include <vector>

#include "byte_builder.hpp"

namespace hueloom::testing {

struct DibLayout {
  std::int32_t width = 1;
  std::int32_t height = 1;  ///< negative for top-down rows
  int bits = 24;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> palette;  ///< 0x00RRGGBB entries
  std::vector<std::uint32_t> masks;    ///< bit fields written after the header
  std::vector<std::uint8_t> pixels;
};

/// A 40-byte info header, bit fields, palette and pixels.
inline std::vector<std::uint8_t> dib_bytes(const DibLayout& dib) {
  ByteBuilder b;
  b.le32(40).le32(static_cast<std::uint32_t>(dib.width)).le32(static_cast<std::uint32_t>(dib.height));
  b.le16(1).le16(static_cast<std::uint32_t>(dib.bits)).le32(dib.compression);
  b.le32(static_cast<std::uint32_t>(dib.pixels.size())).le32(2835).le32(2835);
  b.le32(static_cast<std::uint32_t>(dib.palette.size())).le32(0);
  for (std::uint32_t mask : dib.masks) b.le32(mask);
  for (std::uint32_t color : dib.palette) b.le32(color);
  b.bytes.insert(b.bytes.end(), dib.pixels.begin(), dib.pixels.end());
  return b.bytes;
}

/// A BMP file: the 14-byte file header, then dib_bytes(dib).
inline std::vector<std::uint8_t> bmp_bytes(const DibLayout& dib) {
  const std::vector<std::uint8_t> body = dib_bytes(dib);
  const auto offset = static_cast<std::uint32_t>(14 + body.size() - dib.pixels.size());
  ByteBuilder b;
  b.text("BM").le32(static_cast<std::uint32_t>(14 + body.size())).le32(0).le32(offset);
  b.bytes.insert(b.bytes.end(), body.begin(), body.end());
  return b.bytes;
}

}  // namespace hueloom::testing
