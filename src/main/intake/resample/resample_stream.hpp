// The 8-bit resampler fed with source rows as they are decoded, so that the
// whole source image is never held. It converts each output row to LAB as
// soon as the row is final, on whichever thread feeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "main/intake/image/decode_limits.hpp"
#include "main/intake/image/decoded_image.hpp"
#include "main/intake/image/intake_error.hpp"
#include "main/intake/resample/resample_8bit.hpp"
#include "main/intake/resample/sampled_image.hpp"
#include "main/intake/resample/sampled_output.hpp"
#include "main/intake/resample/sampled_size.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// The most output rows that gather their taps at once when output row y
/// takes source rows first[y] .. first[y] + count[y] - 1 of `in_height`.
std::uint32_t most_lines_at_once(std::span<const std::uint32_t> first, std::span<const std::uint32_t> count,
                                 std::uint32_t in_height);

/// Resamples a `width` × `height` 8-bit image to `size` from its rows,
/// given top to bottom a few at a time, as the whole image
/// would be resampled with the same filters:
/// each output row gathers its vertical taps in the same order as rows
/// arrive and is filtered horizontally as soon as its last tap is in. Only
/// the output rows being gathered are held, one line of floats each. Each
/// output row is converted to LAB once it is filtered horizontally, into a
/// pixel list of the output image.
class StreamResampler {
public:
  /// A resampler with the output image, its pixel list and its lines
  /// allocated ("Image is too large", "Insufficient memory"). No side may be
  /// zero; the layout has 8-bit samples (checked).
  static Expected<StreamResampler, IntakeError> make(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                                                     ImageSize size, const DecodeLimits& limits);

  /// Takes the next `count` source rows, packed one after another. Never
  /// allocates. More rows than the image has is a broken precondition.
  void add_rows(const std::uint8_t* rows, std::uint32_t count);

  /// The resampled image, its pixel list and the time the conversion took,
  /// once every source row has been added (checked).
  /// Each output row is converted to sRGB by `transform` before it is
  /// converted to LAB.
  void convert_to_srgb_with(std::shared_ptr<const SrgbTransform> transform) {
    out_.convert_to_srgb_with(std::move(transform));
  }

  SampledImage take();

private:
  StreamResampler() = default;

  FloatFilter columns_;  // source rows per output row
  FloatFilter rows_;     // source columns per output column
  std::size_t channels_ = 0;
  std::size_t in_row_ = 0;       // samples of a source row
  std::size_t line_stride_ = 0;  // floats per line, padding included
  std::uint32_t in_height_ = 0;
  std::uint32_t next_row_ = 0;   // first source row not yet taken
  std::uint32_t next_done_ = 0;  // first output row not yet filtered horizontally
  std::vector<float> lines_;     // output row y gathers in line y % line_count_
  std::uint32_t line_count_ = 0;
  SampledOutput out_;
};

}  // namespace hueloom
