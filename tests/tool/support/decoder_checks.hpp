// Checks shared by the decoder tests: corpus files by name, 16-bit samples,
// and a table of expected layouts.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "main/intake/image/image.hpp"

namespace hueloom::testing {

using Decoder = Expected<DecodedImage, IntakeError> (*)(std::span<const std::uint8_t>);

/// A corpus file by its path below the corpus folder, e.g. "png/valid/x.png".
inline std::vector<std::uint8_t> corpus_bytes(const std::string& name) {
  return read_file(corpus_dir() + "/" + name);
}

/// The 16-bit sample at `index` (host order).
inline std::uint16_t sample16(const DecodedImage& image, std::size_t index) {
  std::uint16_t v;
  std::memcpy(&v, image.data.data() + 2 * index, 2);
  return v;
}

struct LayoutCase {
  const char* file;  ///< below the corpus folder
  PixelLayout layout;
};

/// Decodes every file of `cases` and expects its layout.
inline void expect_layouts(Decoder decode, std::initializer_list<LayoutCase> cases) {
  for (const LayoutCase& c : cases) {
    const auto image = decode(corpus_bytes(c.file));
    ASSERT_TRUE(image) << c.file << ": " << image.error().message;
    EXPECT_EQ(image->layout, c.layout) << c.file;
  }
}

}  // namespace hueloom::testing
