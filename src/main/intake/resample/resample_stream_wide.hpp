// The 16-bit resampler fed with source rows as they are decoded, so that the
// whole source image is never held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "main/intake/image/decode_limits.hpp"
#include "main/intake/image/decoded_image.hpp"
#include "main/intake/image/intake_error.hpp"
#include "main/intake/resample/resample_filter.hpp"
#include "main/intake/resample/sampled_image.hpp"
#include "main/intake/resample/sampled_output.hpp"
#include "main/intake/resample/sampled_size.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// Resamples a `width` × `height` 16-bit image to `size` from its rows,
/// given top to bottom a few at a time, to the same bytes as resampling the whole image with the
/// same double-precision filters:
/// each source row is filtered horizontally as it arrives, then added to
/// the double sums of the output rows whose taps it is, in the order of
/// the taps; an output row is rounded and converted to LAB once its last
/// tap is in. Only the sums of the output rows being gathered are held.
class WideStreamResampler {
public:
  /// A resampler with the output image, its pixel list and its sums
  /// allocated ("Image is too large", "Insufficient memory"). No side may be
  /// zero; the layout has 16-bit samples (checked).
  static Expected<WideStreamResampler, IntakeError> make(std::uint32_t width, std::uint32_t height, PixelLayout layout,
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
  WideStreamResampler() = default;

  /// Adds source row `j`, filtered into filtered_, to the output rows from
  /// next_done_ on whose taps include it, finishing those it completes.
  void add_filtered_row(std::uint32_t j);

  AxisFilter columns_;  // source rows per output row
  AxisFilter rows_;     // source columns per output column
  std::size_t channels_ = 0;
  std::size_t in_row_bytes_ = 0;
  std::size_t out_samples_ = 0;  // samples of an output row
  std::uint32_t in_height_ = 0;
  std::uint32_t next_row_ = 0;   // first source row not yet taken
  std::uint32_t next_done_ = 0;  // first output row not yet finished
  std::vector<float> filtered_;  // the source row being added, filtered horizontally
  std::vector<double> sums_;     // output row y gathers in line y % line_count_
  std::uint32_t line_count_ = 0;
  SampledOutput out_;
};

}  // namespace hueloom
