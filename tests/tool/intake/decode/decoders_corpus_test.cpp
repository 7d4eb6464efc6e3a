// Every corpus file through its format's decoder: 'ok' files decode to the listed size, 'error'
// files fail with a clean decoder message, 'either' files end either way
// without a crash.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "decoder_checks.hpp"
#include "whole_image.hpp"

using namespace hueloom;
using hueloom::testing::CorpusFile;
using hueloom::testing::decode_whole;

namespace {

// Ties a corpus folder to the format its files are decoded as.
struct Codec {
  std::string folder;
  ImageFormat format;
};

// The table is built on first use and lives until the program ends, so references to its entries
// stay valid. A format without an entry here gets no corpus tests.
const std::vector<Codec>& codecs() {
  static const std::vector<Codec> table = {
      {"png", ImageFormat::Png},   {"jpeg", ImageFormat::Jpeg}, {"gif", ImageFormat::Gif},
      {"webp", ImageFormat::WebP}, {"tiff", ImageFormat::Tiff}, {"tga", ImageFormat::Tga},
      {"dds", ImageFormat::Dds},   {"bmp", ImageFormat::Bmp},   {"ico", ImageFormat::Ico},
      {"hdr", ImageFormat::Hdr},   {"pnm", ImageFormat::Pnm},   {"farbfeld", ImageFormat::Farbfeld},
  };
  return table;
}

const Codec& codec_for(const std::string& folder) {
  for (const Codec& codec : codecs()) {
    if (codec.folder == folder) return codec;
  }
  // Reached when a manifest row carries a format name that is no folder in the table; gtest
  // reports the exception as a failure of that test.
  throw std::logic_error("no codec for " + folder);
}

// One manifest row, printed by its path in test names and failures.
struct LibraryFile {
  CorpusFile file;
  // Drops the corpus directory and the separator after it, leaving a path such as gif/a.gif. The
  // path must therefore begin with that directory.
  std::string name() const { return file.path.substr(hueloom::testing::corpus_dir().size() + 1); }
  friend void PrintTo(const LibraryFile& f, std::ostream* out) { *out << f.name(); }
};

// Runs while gtest registers the tests, before any of them starts. Its order decides the index
// that case_name appends.
std::vector<LibraryFile> library_corpus() {
  std::vector<LibraryFile> files;
  for (const Codec& codec : codecs()) {
    for (CorpusFile& file : hueloom::testing::corpus_files(codec.folder)) files.push_back({file});
  }
  return files;
}

// A folder with no listed files would merely add no cases to LibraryCorpus, and its decoder would
// go untested without any failure.
TEST(LibraryCorpusManifest, ListsFilesOfEveryFormat) {
  for (const Codec& codec : codecs()) {
    EXPECT_FALSE(hueloom::testing::corpus_files(codec.folder).empty()) << codec.folder;
  }
}

// A decoder failure reads as one of the decoder texts of image intake.
bool is_clean_error(const std::string& message, ImageFormat format) {
  const std::string prefix = "Format error decoding " + std::string(format_name(format));
  // rfind with position 0 matches only at the start of the text. After the prefix, either nothing
  // or a colon and a space must follow.
  return message == prefix || message.rfind(prefix + ": ", 0) == 0 || message == "Image is too large" ||
         message == "Insufficient memory" || message.rfind("The decoder", 0) == 0;
}

class LibraryCorpus : public ::testing::TestWithParam<LibraryFile> {};

TEST_P(LibraryCorpus, DecodesAsListed) {
  const CorpusFile& file = GetParam().file;
  const Codec& codec = codec_for(file.format);
  const std::vector<std::uint8_t> bytes = hueloom::testing::read_file(file.path);
  // Stops here because an empty read would make the decoder fail, and a file listed as 'error'
  // would then pass without being tested.
  ASSERT_FALSE(bytes.empty()) << file.path;

  const auto result = decode_whole(codec.format, bytes);
  if (result) {
    const DecodedImage& image = *result;
    EXPECT_NE(file.expect, "error") << "decoded a broken file as " << image.width << "x" << image.height;
    // Checked for 'either' files too: samples are packed without row padding, so a 2x1 Rgba16
    // image holds 2 * 1 * 4 * 2 = 16 bytes. Starting with size_t keeps the product from wrapping
    // at 32 bits.
    EXPECT_EQ(image.data.size(),
              std::size_t{image.width} * image.height * channel_count(image.layout) * sample_bytes(image.layout));
    // Sizes are compared for 'ok' files alone; an 'either' file may decode to another size.
    if (file.expect == "ok") {
      EXPECT_EQ(image.width, file.width);
      EXPECT_EQ(image.height, file.height);
    }
  } else {
    EXPECT_NE(file.expect, "ok") << result.error().message;
    EXPECT_TRUE(is_clean_error(result.error().message, codec.format)) << result.error().message;
  }
}

std::string case_name(const ::testing::TestParamInfo<LibraryFile>& info) {
  // gtest accepts only ASCII letters, digits and underscores in these names and needs each to be
  // unique. With index 7, gif/zero-width.gif becomes gif_zero_width_gif_7.
  std::string name = info.param.name();
  for (char& c : name) {
    // isalnum is undefined for negative values, which a plain char can hold for bytes above 127.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name + "_" + std::to_string(info.index);  // zero-width.gif and zero_width.gif both exist
}

INSTANTIATE_TEST_SUITE_P(Files, LibraryCorpus, ::testing::ValuesIn(library_corpus()), case_name);

}  // namespace
