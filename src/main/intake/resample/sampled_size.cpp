// The size an image is resampled to.
#include "main/intake/resample/sampled_size.hpp"

namespace hueloom {

ImageSize sampled_size(std::uint32_t width, std::uint32_t height, std::uint32_t side) {
  const std::uint64_t w = width;
  const std::uint64_t h = height;
  if (w == 0 && h == 0) return ImageSize{0, 0};
  if (w >= h) return ImageSize{side, static_cast<std::uint32_t>(h * side / w)};
  return ImageSize{static_cast<std::uint32_t>(w * side / h), side};
}

}  // namespace hueloom
