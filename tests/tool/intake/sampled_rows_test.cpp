// Images streamed row by row into the resampler: the bytes, the pixel list
// and the errors are those of the whole-image path, for every file of the
// corpus, with the resampling on a second thread (the "Concurrent" tests
// also run under ThreadSanitizer) and inline.
#include <gtest/gtest.h>

#include "corpus.hpp"
#include "main/intake/image_format.hpp"
#include "streamed_checks.hpp"

using namespace hueloom;

TEST(SampledRowsConcurrent, SameAsWholeImageOnTheCorpus) {
  const auto files = hueloom::testing::corpus_files();
  ASSERT_FALSE(files.empty()) << "no rows in " << hueloom::testing::corpus_dir();
  for (const auto& file : files) {
    const auto format = format_from_path(file.path);
    if (!format || *format == ImageFormat::Jpeg) continue;  // Jpeg data: sampled_rows_jpeg_test.cpp
    hueloom::testing::expect_streamed_as_whole(hueloom::testing::read_file(file.path), *format, file.path);
  }
}
