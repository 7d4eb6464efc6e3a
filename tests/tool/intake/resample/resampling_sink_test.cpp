// Images streamed row by row into the resampler: the bytes, the pixel list
// and the errors are those of the whole-image oracle, for every file of the
// corpus, with the resampling on a second thread (the "Concurrent" tests
// also run under ThreadSanitizer) and inline.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "main/intake/decode/formats.hpp"
#include "streamed_checks.hpp"

using namespace hueloom;

class SampledRowsConcurrent : public ::testing::TestWithParam<const char*> {};

// One test per format folder of the corpus, so that they run side by side.
TEST_P(SampledRowsConcurrent, SameAsWholeImageOnTheCorpus) {
  const auto files = hueloom::testing::corpus_files(GetParam());
  ASSERT_FALSE(files.empty()) << "no " << GetParam() << " rows in " << hueloom::testing::corpus_dir();
  for (const auto& file : files) {
    const auto format = format_from_path(file.path);
    if (!format || *format == ImageFormat::Jpeg) continue;  // Jpeg data: resampling_sink_jpeg_test.cpp
    hueloom::testing::expect_streamed_as_whole(hueloom::testing::read_file(file.path), *format, file.path);
  }
}

// Jpeg data: resampling_sink_jpeg_test.cpp.
INSTANTIATE_TEST_SUITE_P(Formats, SampledRowsConcurrent,
                         ::testing::Values("bmp", "dds", "farbfeld", "gif", "hdr", "ico", "png", "pnm", "tga", "tiff",
                                           "webp"));

namespace {

/// An image of random samples, with the extremes of the range among them.
DecodedImage random_image(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  DecodedImage image{width, height, layout, {}};
  image.data.resize(std::size_t{width} * height *
                    static_cast<std::size_t>(channel_count(layout) * sample_bytes(layout)));
  std::mt19937 generator(width * 7919 + height * 31 + static_cast<std::uint32_t>(layout));
  for (std::size_t i = 0; i < image.data.size(); ++i) {
    const std::uint32_t draw = generator();
    image.data[i] = static_cast<std::uint8_t>(draw % 8 == 0 ? 0 : draw % 8 == 1 ? 255 : draw >> 24);
  }
  return image;
}

}  // namespace

TEST(SampledRowsConcurrentSizes, SameAsWholeImageAtEveryKindOfSizeAndLayout) {
  struct Case {
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {1, 1},       // enlarged 512 times on both axes
      {7, 5},       // enlarged, every source row in many output rows
      {1, 300},     // one pixel wide
      {300, 1},     // one row
      {512, 200},   // both axes keep their length
      {2000, 4},    // one output row
      {4000, 17},   // wide taps, a few rows per batch
      {600, 4000},  // tall: many batches, several output rows per batch
  };
  const PixelLayout layouts[] = {PixelLayout::Gray16, PixelLayout::GrayAlpha16, PixelLayout::Rgb16,
                                 PixelLayout::Rgba16, PixelLayout::Gray8,       PixelLayout::Rgba8};
  for (const Case& c : cases) {
    for (const PixelLayout layout : layouts) {
      const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) + ", layout " +
                                std::to_string(static_cast<int>(layout));
      const DecodedImage image = random_image(c.width, c.height, layout);
      const auto whole = hueloom::testing::sample_image(image);
      ASSERT_TRUE(whole) << label;
      const std::vector<LAB> whole_pixels = hueloom::testing::collect_pixels(*whole);
      for (const RowOverlap overlap : {RowOverlap::Thread, RowOverlap::Inline}) {
        ResamplingSink sink({}, overlap);
        ASSERT_TRUE(sink.start(c.width, c.height, layout)) << label;
        sink.put_rows(image);  // through the ring, batch by batch
        const auto streamed = sink.finish();
        ASSERT_TRUE(streamed) << label;
        EXPECT_EQ(streamed->image.data, whole->data) << label;
        EXPECT_TRUE(streamed->pixels == whole_pixels) << label;
      }
    }
  }
}
