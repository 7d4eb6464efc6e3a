// What a streaming resampler fills: the resampled image, row by row, and its
// pixel list, each row converted to LAB as soon as it is final.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "hueloom/color.hpp"

#include "main/intake/image/decode_limits.hpp"
#include "main/intake/image/decoded_image.hpp"
#include "main/intake/image/intake_error.hpp"
#include "main/intake/image/srgb_conversion.hpp"
#include "main/intake/resample/sampled_image.hpp"
#include "main/intake/resample/sampled_size.hpp"
#include "utils/expected.hpp"

namespace hueloom {

class SampledOutput {
public:
  /// No image: what make() replaces.
  SampledOutput() = default;
  /// The image of `size` and its pixel list allocated ("Insufficient
  /// memory"); at most 512 x 512 pixels.
  static Expected<SampledOutput, IntakeError> make(ImageSize size, PixelLayout layout);

  std::uint32_t width() const { return image_.width; }
  std::uint32_t height() const { return image_.height; }
  /// Where output row `y` goes.
  std::uint8_t* row(std::uint32_t y);
  /// Each finished row is converted to sRGB by `transform` first.
  void convert_to_srgb_with(std::shared_ptr<const SrgbTransform> transform) { transform_ = std::move(transform); }
  /// Output row `y` is written: converts it (to sRGB first, when asked)
  /// into the pixel list, timing the conversion, so that the caller can
  /// count it with the clustering it would otherwise have come before.
  void finish_row(std::uint32_t y);
  /// The image, its pixel list and the time the conversion took.
  SampledImage take();

private:
  std::size_t row_bytes() const;

  DecodedImage image_;
  std::vector<LAB> pixels_;  // image_ converted, the rows finished so far
  std::chrono::steady_clock::duration conversion_time_{};
  std::shared_ptr<const SrgbTransform> transform_;
};

}  // namespace hueloom
