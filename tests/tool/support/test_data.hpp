// The project's own fixture files (tests/data) and a common view of decoded
// pixels to compare images of different layouts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "main/intake/decode/formats.hpp"

namespace hueloom::testing {

/// The folder of the project's fixture files.
inline std::string test_data_dir() {
  return HUELOOM_TEST_DATA_DIR;
}

/// A fixture file by its path below tests/data, e.g. "bmp/v5_rgb24.bmp".
inline std::vector<std::uint8_t> test_data_bytes(const std::string& name) {
  return read_file(test_data_dir() + "/" + name);
}

/// The pixels of `image` as 8-bit RGBA: gray spread to the three colors,
/// 16-bit samples cut to their high byte, alpha 255 where the layout has
/// none or `keep_alpha` is false.
inline std::vector<std::uint8_t> rgba8(const DecodedImage& image, bool keep_alpha = true) {
  const int channels = channel_count(image.layout);
  const int bytes = sample_bytes(image.layout);
  const bool gray = channels <= 2;
  const bool alpha = channels == 2 || channels == 4;
  auto sample = [&](std::size_t index) -> std::uint8_t {
    if (bytes == 1) return image.data[index];
    std::uint16_t v;
    std::memcpy(&v, image.data.data() + 2 * index, 2);
    return static_cast<std::uint8_t>(v >> 8);
  };
  std::vector<std::uint8_t> out;
  const std::size_t pixels = std::size_t{image.width} * image.height;
  out.reserve(pixels * 4);
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::size_t at = p * static_cast<std::size_t>(channels);
    for (int c = 0; c < 3; ++c) out.push_back(sample(at + (gray ? 0 : static_cast<std::size_t>(c))));
    out.push_back(alpha && keep_alpha ? sample(at + static_cast<std::size_t>(channels - 1)) : 255);
  }
  return out;
}

}  // namespace hueloom::testing
