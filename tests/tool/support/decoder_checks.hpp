// Checks shared by the decoder tests: corpus files by name, 16-bit samples,
// a table of expected layouts, and where a size check comes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "main/intake/decode/formats.hpp"
#include "whole_image.hpp"

namespace hueloom::testing {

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

/// Decodes every file of `cases` as `format` and expects its layout.
inline void expect_layouts(ImageFormat format, std::initializer_list<LayoutCase> cases) {
  for (const LayoutCase& c : cases) {
    const auto image = decode_whole(format, corpus_bytes(c.file));
    ASSERT_TRUE(image) << c.file << ": " << image.error().message;
    EXPECT_EQ(image->layout, c.layout) << c.file;
  }
}

struct SizeCheckCase {
  std::vector<std::uint8_t> file;
  std::string message;  ///< "<width>x<height>" when the size check refused it
};

/// Decodes every file of `cases` with a size check that refuses every size
/// as "<width>x<height>" and expects each message; then expects `valid` to
/// decode with a check that accepts every size.
inline void expect_size_check_order(ImageFormat format, const std::vector<SizeCheckCase>& cases,
                                    const std::vector<std::uint8_t>& valid) {
  const SizeCheck refuse = [](std::uint32_t width, std::uint32_t height) {
    return std::optional<IntakeError>{IntakeError{std::to_string(width) + "x" + std::to_string(height)}};
  };
  for (const SizeCheckCase& c : cases) EXPECT_EQ(decode_whole(format, c.file, refuse).error().message, c.message);
  const auto accepted =
      decode_whole(format, valid, [](std::uint32_t, std::uint32_t) { return std::optional<IntakeError>{}; });
  EXPECT_TRUE(accepted) << accepted.error().message;
}

}  // namespace hueloom::testing
