// The resampled image and its pixel list, filled row by row.
#include "main/intake/resample/sampled_output.hpp"

#include <utility>

#include "main/intake/image/pixel_conversion.hpp"

namespace hueloom {

// The image and the pixel list are reserved whole here but grow row by row
// as the rows are written: their memory is touched only then, after the
// decoder's own peak for most images (a HEIC's picture, a PNG's rows).
Expected<SampledOutput, IntakeError> SampledOutput::make(ImageSize size, PixelLayout layout) {
  HUELOOM_TRY(bytes, DecodeLimits{}.image_bytes(size.width, size.height, layout));
  SampledOutput out;
  out.image_ = DecodedImage{size.width, size.height, layout, {}};
  HUELOOM_TRY_VOID(allocating([&] {
    out.image_.data.reserve(bytes);
    out.pixels_.reserve(std::size_t{size.width} * size.height);
  }));
  return out;
}

std::size_t SampledOutput::row_bytes() const {
  return std::size_t{image_.width} *
         static_cast<std::size_t>(channel_count(image_.layout) * sample_bytes(image_.layout));
}

std::uint8_t* SampledOutput::row(std::uint32_t y) {
  // Within the capacity reserved: the rows before stay where they are.
  const std::size_t end = (std::size_t{y} + 1) * row_bytes();
  if (image_.data.size() < end) image_.data.resize(end);
  return image_.data.data() + std::size_t{y} * row_bytes();
}

void SampledOutput::finish_row(std::uint32_t y) {
  const auto start = std::chrono::steady_clock::now();
  if (transform_) transform_->convert(row(y), image_.width);
  const std::size_t begin = std::size_t{y} * image_.width;
  if (pixels_.size() < begin + image_.width) pixels_.resize(begin + image_.width);
  convert_pixels(image_, begin, begin + image_.width, pixels_.data());
  conversion_time_ += std::chrono::steady_clock::now() - start;
}

SampledImage SampledOutput::take() {
  image_.data.resize(row_bytes() * image_.height);
  pixels_.resize(std::size_t{image_.width} * image_.height);
  return SampledImage{std::move(image_), std::move(pixels_), conversion_time_};
}

}  // namespace hueloom
