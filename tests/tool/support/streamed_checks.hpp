// Checks that an image streamed through the resampling sink gives what the
// whole-image oracle gives: decoding the whole image, resampling it and
// collecting its pixels.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "main/intake/decode/formats.hpp"
#include "main/intake/resample/resampling_sink.hpp"
#include "whole_image.hpp"

namespace hueloom::testing {

/// The outcome as text: the error message, or the size, layout and a
/// digest of the pixels.
inline std::string sampled_outcome(const Expected<DecodedImage, IntakeError>& image) {
  if (!image) return image.error().message;
  std::uint64_t digest = 1469598103934665603ull;  // FNV-1a
  for (const std::uint8_t byte : image->data) digest = (digest ^ byte) * 1099511628211ull;
  return std::to_string(image->width) + "x" + std::to_string(image->height) + " layout " +
         std::to_string(static_cast<int>(image->layout)) + " " + std::to_string(digest);
}

/// What the whole-image oracle gives: the outcome, and the pixel list when
/// there are pixels.
struct WholeSampled {
  std::string outcome;
  std::optional<std::vector<LAB>> pixels;
};

inline WholeSampled whole_sampled(std::span<const std::uint8_t> bytes, ImageFormat format) {
  const auto decoded = decode_whole(format, bytes);
  if (!decoded) return {decoded.error().message, std::nullopt};
  const auto sampled = sample_image(*decoded);
  if (!sampled) return {sampled.error().message, std::nullopt};
  return {sampled_outcome(sampled), collect_pixels(*sampled)};
}

/// Expects decode_into() a ResamplingSink, on a thread and inline, to give
/// the whole-image oracle's outcome and pixel list. A size without pixels to
/// sample is refused before decoding, so where the whole path finds that
/// error or a decoding error, the streamed path may give either.
inline void expect_streamed_as_whole(std::span<const std::uint8_t> bytes, ImageFormat format,
                                     const std::string& label) {
  const WholeSampled whole = whole_sampled(bytes, format);
  for (const RowOverlap overlap : {RowOverlap::Thread, RowOverlap::Inline}) {
    const char* where = overlap == RowOverlap::Thread ? ", on a thread" : ", inline";
    ResamplingSink sink({}, overlap);
    const SinkResult decoded = decode_into(bytes, format, sink);
    const Expected<SampledImage, IntakeError> streamed =
        decoded ? sink.finish() : Expected<SampledImage, IntakeError>(Unexpected{decoded.error()});
    const std::string outcome =
        streamed ? sampled_outcome(streamed->image) : sampled_outcome(Unexpected{streamed.error()});
    if (!streamed && streamed.error().message == no_pixels_error().message && !whole.pixels) {
      EXPECT_FALSE(whole.pixels) << label << where;
      continue;
    }
    EXPECT_EQ(outcome, whole.outcome) << label << where;
    if (!streamed || !whole.pixels) continue;
    EXPECT_TRUE(streamed->pixels == *whole.pixels) << label << where;
  }
}

/// A budget small enough for the held frames the tests declare to exceed
/// it: 200 MiB, with the default pixel bound.
inline constexpr DecodeLimits held_frame_limits{default_max_pixels, 200ull << 20};

/// The error of decode_into() a ResamplingSink (resampling inline), or ""
/// when the image decodes: a held frame must fit the memory budget there.
inline std::string streamed_error(std::span<const std::uint8_t> bytes, ImageFormat format,
                                  const DecodeLimits& limits = {}) {
  ResamplingSink sink(limits, RowOverlap::Inline);
  const SinkResult decoded = decode_into(bytes, format, sink);
  if (!decoded) return decoded.error().message;
  const Expected<SampledImage, IntakeError> sampled = sink.finish();
  return sampled ? "" : sampled.error().message;
}

}  // namespace hueloom::testing
