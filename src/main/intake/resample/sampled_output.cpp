// The resampled image and its pixel list, filled row by row.
#include "main/intake/resample/sampled_output.hpp"

#include <utility>

#include "main/intake/image/pixel_conversion.hpp"

namespace hueloom {

// Allocates the resampled image and its pixel list at full size up front, so filling rows needs no
// growth. A caller writes a row through row(), then passes the same index to finish_row(), and
// calls take() last, because it moves both buffers out.
Expected<SampledOutput, IntakeError> SampledOutput::make(ImageSize size, PixelLayout layout) {
  HUELOOM_TRY(image, allocate_image(DecodeLimits{}, size.width, size.height, layout));
  SampledOutput out;
  HUELOOM_TRY_VOID(allocating([&] { out.pixels_.resize(std::size_t{size.width} * size.height); }));
  out.image_ = std::move(image);
  return out;
}

std::uint8_t* SampledOutput::row(std::uint32_t y) {
  // Rows are packed without padding: 512 pixels of four 2-byte channels take 4096 bytes, so row 3
  // starts at byte 12288.
  const std::size_t row_bytes =
      std::size_t{image_.width} * static_cast<std::size_t>(channel_count(image_.layout) * sample_bytes(image_.layout));
  return image_.data.data() + std::size_t{y} * row_bytes;
}

void SampledOutput::finish_row(std::uint32_t y) {
  const auto start = std::chrono::steady_clock::now();
  // The transform rewrites the row in place, so it must run before the LAB conversion reads it,
  // and only once per row.
  if (transform_) transform_->convert(row(y), image_.width);
  const std::size_t begin = std::size_t{y} * image_.width;
  convert_pixels(image_, begin, begin + image_.width, pixels_.data());
  conversion_time_ += std::chrono::steady_clock::now() - start;
}

SampledImage SampledOutput::take() {
  return SampledImage{std::move(image_), std::move(pixels_), conversion_time_};
}

}  // namespace hueloom
