// The 8-bit resampler fed with source rows as they are decoded, so that the
// whole source image is never held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "main/expected.hpp"
#include "main/image.hpp"
#include "main/intake_error.hpp"
#include "main/resample.hpp"
#include "main/resample_8bit.hpp"

namespace hueloom {

/// Resamples a `width` × `height` 8-bit image to `size` from its rows,
/// given top to bottom a few at a time, to the same bytes as resample():
/// each output row gathers its vertical taps in the same order as rows
/// arrive and is filtered horizontally as soon as its last tap is in. Only
/// the output rows being gathered are held, one line of floats each.
class StreamResampler {
public:
  /// A resampler with the output image and its lines allocated ("Image is
  /// too large", "Insufficient memory"). No side may be zero; the layout
  /// has 8-bit samples (checked).
  static Expected<StreamResampler, IntakeError> make(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                                                     ImageSize size);

  /// Takes the next `count` source rows, packed one after another. Never
  /// allocates. More rows than the image has is a broken precondition.
  void add_rows(const std::uint8_t* rows, std::uint32_t count);

  /// Source rows taken so far.
  std::uint32_t rows_taken() const { return next_row_; }

  /// The resampled image, once every source row has been added (checked).
  DecodedImage take();

private:
  StreamResampler() = default;

  FloatFilter columns_;  // source rows per output row
  FloatFilter rows_;     // source columns per output column
  std::size_t channels_ = 0;
  std::size_t in_row_ = 0;          // samples of a source row
  std::size_t line_stride_ = 0;     // floats per line, padding included
  std::uint32_t in_height_ = 0;
  std::uint32_t next_row_ = 0;      // first source row not yet taken
  std::uint32_t next_done_ = 0;     // first output row not yet filtered horizontally
  std::vector<float> lines_;        // output row y gathers in line y % line_count_
  std::uint32_t line_count_ = 0;
  DecodedImage out_;
};

}  // namespace hueloom
