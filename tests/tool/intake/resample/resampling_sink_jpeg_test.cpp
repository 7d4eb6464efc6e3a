// Jpeg data resampled as it is decoded, through the resampling sink: the
// bytes, the pixel list and the errors must be exactly those of decoding
// the whole image, resampling it and collecting its pixels afterwards, for
// every Jpeg of the corpus and for sizes at the edges of the filter, with
// the resampling on a second thread (the "Concurrent" tests, which also run
// under ThreadSanitizer) and inline.
#include <gtest/gtest.h>

#include <cstdio>  // before jpeglib.h, which needs FILE
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "corpus.hpp"
#include "main/intake/decode/formats.hpp"
#include "main/intake/intake_steps.hpp"
#include "main/intake/resample/resampling_sink.hpp"
#include "main/intake/resample/sampled_size.hpp"
#include "scratch_dir.hpp"
#include "whole_image.hpp"

using namespace hueloom;
using hueloom::testing::decode_whole;

namespace {

using Bytes = std::vector<std::uint8_t>;

/// The outcome as text: the error message, or the size, layout and a
/// digest of the pixels.
std::string outcome(const IntakeError* error, const DecodedImage* image) {
  if (error != nullptr) return error->message;
  std::uint64_t digest = 1469598103934665603ull;  // FNV-1a
  for (const std::uint8_t byte : image->data) digest = (digest ^ byte) * 1099511628211ull;
  return std::to_string(image->width) + "x" + std::to_string(image->height) + " layout " +
         std::to_string(static_cast<int>(image->layout)) + " " + std::to_string(digest);
}

std::string outcome(const Expected<DecodedImage, IntakeError>& image) {
  return image ? outcome(nullptr, &*image) : outcome(&image.error(), nullptr);
}

std::string outcome(const Expected<SampledImage, IntakeError>& sampled) {
  return sampled ? outcome(nullptr, &sampled->image) : outcome(&sampled.error(), nullptr);
}

/// What the whole-image oracle gives: the outcome, and the pixel list when
/// there are pixels.
struct WholeImage {
  std::string outcome;
  std::optional<std::vector<LAB>> pixels;
};

/// Refuses a size that samples to no pixels, as the resampling sink does
/// once the header is read.
std::optional<IntakeError> refuse_no_pixels(std::uint32_t width, std::uint32_t height) {
  const ImageSize size = sampled_size(width, height);
  if (size.width == 0 || size.height == 0) return no_pixels_error();
  return std::nullopt;
}

/// The whole image decoded (with the size refused from the header when it
/// samples to no pixels), then resampled and its pixels collected by the
/// whole-image oracle.
WholeImage whole_image(const Bytes& bytes) {
  const auto decoded = hueloom::testing::decode_whole(ImageFormat::Jpeg, bytes, refuse_no_pixels);
  if (!decoded) return {outcome(decoded), std::nullopt};
  const Expected<DecodedImage, IntakeError> sampled =
      hueloom::testing::resample(*decoded, sampled_size(decoded->width, decoded->height));
  return {outcome(sampled), hueloom::testing::collect_pixels(*sampled)};
}

/// Where two pixel lists first differ, for the failure message.
std::string first_difference(const std::optional<std::vector<LAB>>& got, const std::optional<std::vector<LAB>>& want) {
  if (!got || !want) return std::string(got ? "an unexpected" : "no") + " pixel list";
  if (got->size() != want->size()) return std::to_string(got->size()) + " pixels, not " + std::to_string(want->size());
  std::size_t i = 0;
  while (i < got->size() && (*got)[i] == (*want)[i]) ++i;
  return "pixel " + std::to_string(i) + " differs";
}

/// The Jpeg decoder into a resampling sink that resamples where `overlap`
/// says, and what the sink gives.
Expected<SampledImage, IntakeError> streamed_jpeg(const Bytes& bytes, RowOverlap overlap) {
  ResamplingSink sink({}, overlap);
  HUELOOM_TRY_VOID(decode_into(bytes, ImageFormat::Jpeg, sink));
  return sink.finish();
}

/// Expects both ways of streaming the rows to give what the whole-image
/// oracle gives, the pixel list included.
void expect_outcome(const Bytes& bytes, const WholeImage& expected, const std::string& label) {
  for (const RowOverlap overlap : {RowOverlap::Thread, RowOverlap::Inline}) {
    const char* where = overlap == RowOverlap::Thread ? ", on a thread" : ", inline";
    const auto streamed = streamed_jpeg(bytes, overlap);
    EXPECT_EQ(outcome(streamed), expected.outcome) << label << where;
    if (streamed) {
      EXPECT_TRUE(streamed->pixels == expected.pixels)
          << label << where << ": " << first_difference(streamed->pixels, expected.pixels);
    }
  }
}

/// A Jpeg of noise with smooth bands, encoded by libjpeg: `components` 1
/// (gray), 3 (YCbCr) or 4 (Adobe CMYK); progressive when asked.
Bytes encode_jpeg(std::uint32_t width, std::uint32_t height, int components, bool progressive = false) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::mt19937 generator(width * 31 + height);
  std::vector<std::uint8_t> row(std::size_t{width} * static_cast<std::size_t>(components));
  while (info.next_scanline < height) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      row[i] = static_cast<std::uint8_t>((i * 3 + info.next_scanline * 5) % 256 / 2 + generator() % 128);
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

}  // namespace

TEST(JpegSampledConcurrent, SameAsWholeImageOnTheCorpus) {
  const auto files = hueloom::testing::corpus_files("jpeg");
  ASSERT_FALSE(files.empty()) << "no Jpeg rows in " << hueloom::testing::corpus_dir();
  for (const auto& file : files) {
    const Bytes bytes = hueloom::testing::read_file(file.path);
    expect_outcome(bytes, whole_image(bytes), file.path);
  }
}

TEST(JpegSampledConcurrent, SameAsWholeImageAtEveryKindOfSize) {
  struct Case {
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {1, 1},       // enlarged 512 times on both axes
      {7, 5},       // enlarged, every source row in many output rows
      {1, 300},     // one pixel wide
      {300, 1},     // one row
      {512, 200},   // both axes keep their length and are copied
      {2000, 3},    // one output row
      {4000, 17},   // wide taps, a few rows per batch
      {600, 4000},  // tall: many batches, several output rows per batch
      {1100, 2},    // no pixels: refused from the header
  };
  for (const Case& c : cases) {
    for (const int components : {1, 3, 4}) {
      const Bytes bytes = encode_jpeg(c.width, c.height, components);
      const std::string label =
          std::to_string(c.width) + "x" + std::to_string(c.height) + ", " + std::to_string(components) + " components";
      expect_outcome(bytes, whole_image(bytes), label);
    }
  }
}

TEST(JpegSampledConcurrent, ErrorsAreThoseOfTheWholeImageDecoder) {
  // SOI, a baseline frame of 60000 x 60000 with three components, SOS.
  const Bytes huge = {0xFF, 0xD8, 0xFF, 0xC0, 0,    17, 8,  0xEA, 0x60, 0xEA, 0x60, 3, 1, 0x11, 0, 2,  0x11, 0,
                      3,    0x11, 0,    0xFF, 0xDA, 0,  12, 3,    1,    0,    2,    0, 3, 0,    0, 63, 0};
  // A progressive image without pixels to sample whose last scan (a
  // refinement) repeats a thousand times: refused from the header, before
  // any scan is decoded.
  const Bytes flat = encode_jpeg(1100, 2, 1, true);
  std::size_t last_scan = flat.size() - 2;
  while (!(flat[last_scan] == 0xFF && flat[last_scan + 1] == 0xDA)) --last_scan;
  Bytes bloated(flat.begin(), flat.end() - 2);
  for (int i = 0; i < 1000; ++i) bloated.insert(bloated.end(), flat.begin() + last_scan, flat.end() - 2);
  bloated.insert(bloated.end(), {0xFF, 0xD9});
  // Entropy data cut short: an error, where libjpeg would fill in grey.
  const Bytes photo = encode_jpeg(700, 500, 3);
  const Bytes cut(photo.begin(), photo.begin() + photo.size() / 2);

  struct Case {
    const char* label;
    Bytes bytes;
    std::string expected;  ///< the error, or how the outcome of an image begins
  };
  const Case cases[] = {
      {"empty", {}, "Format error decoding Jpeg: Empty input file"},
      {"png", {0x89, 'P', 'N', 'G'}, "Format error decoding Jpeg: Not a JPEG file: starts with 0x89 0x50"},
      {"huge", huge, "Image is too large"},
      {"endless scans", bloated, "The image has no pixels to sample"},
      {"cut short", cut, "Format error decoding Jpeg: Corrupt JPEG data: premature end of data segment"},
  };
  for (const Case& c : cases) {
    const WholeImage expected = whole_image(c.bytes);
    if (c.expected.ends_with(' ')) {
      EXPECT_TRUE(expected.outcome.starts_with(c.expected)) << c.label << ": " << expected.outcome;
    } else {
      EXPECT_EQ(expected.outcome, c.expected) << c.label;
    }
    expect_outcome(c.bytes, expected, c.label);
  }
}

TEST(LoadSampledImage, JpegFilesGiveWhatTheWholeImageOracleGives) {
  const hueloom::testing::ScratchDir dir;
  const Bytes photo = encode_jpeg(900, 600, 3), flat = encode_jpeg(1100, 2, 3);
  const std::string files[] = {
      dir.write("photo.jpg", {reinterpret_cast<const char*>(photo.data()), photo.size()}),
      dir.write("flat.jpeg", {reinterpret_cast<const char*>(flat.data()), flat.size()}),
      dir.write("broken.jpg", "not a jpeg"),
      hueloom::testing::corpus_dir() + "/jpeg/valid/baseline-32x32x8_cmyk.jpg",
  };
  for (const std::string& file : files) {
    const auto whole = hueloom::testing::load_whole(file);
    const auto whole_sampled = whole ? hueloom::testing::sample_image(*whole) : Unexpected{whole.error()};
    const auto streamed = load_sampled_image(file);
    EXPECT_EQ(outcome(streamed), outcome(whole_sampled)) << file;
    if (streamed && whole_sampled) {
      const std::optional<std::vector<LAB>> expected = hueloom::testing::collect_pixels(*whole_sampled);
      EXPECT_TRUE(streamed->pixels == expected) << file << ": " << first_difference(streamed->pixels, expected);
    }
  }
  EXPECT_EQ(outcome(load_sampled_image(files[1])), "The image has no pixels to sample");
}
