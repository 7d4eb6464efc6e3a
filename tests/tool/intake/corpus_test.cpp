// Every file of the sample corpus through the file intake path: the files
// the manifest calls ok give a palette, the broken ones fail with a clean
// message, and none crashes or hangs. (The decoder tests check the sizes.)
#include <gtest/gtest.h>

#include <algorithm>

#include "corpus.hpp"
#include "main/intake/intake.hpp"

using namespace hueloom;
using hueloom::testing::CorpusFile;

namespace {

// The clustering has tests of its own; one color keeps hundreds of files
// quick while still taking every image through resampling and conversion.
constexpr std::uint8_t palette_size = 1;

/// A failure message must say something and carry no control characters.
void expect_clean_message(const std::string& message) {
  EXPECT_FALSE(message.empty());
  EXPECT_TRUE(std::none_of(message.begin(), message.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  })) << message;
}

/// The outcome of intake for `file`; checks it against the manifest row.
void check(const CorpusFile& file) {
  SCOPED_TRACE(file.path);
  const auto result = ::hueloom::hueloom(file.path, palette_size);
  if (result) {
    EXPECT_NE(file.expect, "error");
    EXPECT_FALSE(result->palette.empty());
  } else {
    EXPECT_NE(file.expect, "ok") << result.error().message;
    expect_clean_message(result.error().message);
  }
}

class Corpus : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(Corpus, EveryFileHasTheListedOutcome) {
  const std::string& folder = GetParam();
  const std::vector<CorpusFile> files = hueloom::testing::corpus_files(folder);
  ASSERT_FALSE(files.empty()) << "no corpus rows for " << folder << " in " << hueloom::testing::corpus_dir();
  for (const CorpusFile& file : files) check(file);
}

INSTANTIATE_TEST_SUITE_P(Formats, Corpus,
                         ::testing::Values("png", "jpeg", "gif", "webp", "tiff", "tga", "dds", "bmp", "ico", "hdr",
                                           "pnm", "farbfeld"),
                         [](const auto& row) { return row.param; });
