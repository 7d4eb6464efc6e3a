// Every file of the sample corpus through the file intake path: the files
// the manifest calls ok decode to the listed size and give a palette, the
// broken ones fail with a clean message, and none crashes or hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "corpus.hpp"
#include "main/intake/decode/decode.hpp"
#include "main/intake/intake.hpp"
#include "main/intake/intake_steps_for_tests.hpp"

using namespace hueloom;
using hueloom::testing::CorpusFile;

namespace {

// The clustering has tests of its own; one color keeps hundreds of files
// quick while still taking every image through resampling and conversion.
constexpr std::uint8_t palette_size = 1;

const std::map<std::string, ImageFormat> formats{
    {"png", ImageFormat::Png},   {"jpeg", ImageFormat::Jpeg}, {"gif", ImageFormat::Gif},
    {"webp", ImageFormat::WebP}, {"tiff", ImageFormat::Tiff}, {"tga", ImageFormat::Tga},
    {"dds", ImageFormat::Dds},   {"bmp", ImageFormat::Bmp},   {"ico", ImageFormat::Ico},
    {"hdr", ImageFormat::Hdr},   {"pnm", ImageFormat::Pnm},   {"farbfeld", ImageFormat::Farbfeld},
};

/// Whether the decoder for `format` is still the stand-in that rejects
/// everything.
bool decoder_missing(ImageFormat format) {
  const std::uint8_t byte = 0;
  const auto result = decode_image({&byte, 1}, format);
  return !result && result.error().message.ends_with("not supported yet");
}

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
  auto decoded = load_image(file.path);
  if (decoded) {
    EXPECT_NE(file.expect, "error") << "decoded " << decoded->width << "x" << decoded->height;
    if (file.expect == "ok") {
      EXPECT_EQ(decoded->width, file.width);
      EXPECT_EQ(decoded->height, file.height);
    }
    const auto result = ::hueloom::hueloom(file.path, palette_size);
    if (result) {
      EXPECT_FALSE(result->palette.empty());
    } else {
      EXPECT_NE(file.expect, "ok") << result.error().message;
      expect_clean_message(result.error().message);
    }
  } else {
    EXPECT_NE(file.expect, "ok") << decoded.error().message;
    expect_clean_message(decoded.error().message);
  }
}

class Corpus : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(Corpus, EveryFileHasTheListedOutcome) {
  const std::string& folder = GetParam();
  if (decoder_missing(formats.at(folder))) GTEST_SKIP() << "no " << folder << " decoder yet";
  const std::vector<CorpusFile> files = hueloom::testing::corpus_files(folder);
  ASSERT_FALSE(files.empty()) << "no corpus rows for " << folder << " in " << hueloom::testing::corpus_dir();
  for (const CorpusFile& file : files) check(file);
}

INSTANTIATE_TEST_SUITE_P(Formats, Corpus,
                         ::testing::Values("png", "jpeg", "gif", "webp", "tiff", "tga", "dds", "bmp", "ico", "hdr",
                                           "pnm", "farbfeld"),
                         [](const auto& row) { return row.param; });
