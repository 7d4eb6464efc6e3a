// The pixel bound, the default budget and the allocation of images within
// the bound.
#include "main/intake/image/decode_limits.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

// default_max_memory() is also the library's (its declaration there makes
// it visible outside the shared library).
#include "hueloom/image_palette.hpp"

namespace hueloom {

Expected<std::size_t, IntakeError> DecodeLimits::image_bytes(std::uint64_t width, std::uint64_t height,
                                                             PixelLayout layout) const {
  // At most 4 channels of 2 bytes, so pixel_bytes never exceeds 8.
  const std::uint64_t pixel_bytes = static_cast<std::uint64_t>(channel_count(layout) * sample_bytes(layout));
  std::uint64_t pixels = 0, bytes = 0;
  // The order of the tests matters: the builtin stores a wrapped product on overflow, so its
  // result is checked before `pixels` is compared or multiplied again. With the default bound,
  // 16383 × 16383 = 268402689 pixels pass and 16384 × 16383 = 268419072 fail. A side of 0 passes
  // and gives 0 bytes.
  if (__builtin_mul_overflow(width, height, &pixels) || pixels > max_pixels ||
      __builtin_mul_overflow(pixels, pixel_bytes, &bytes) || bytes > std::numeric_limits<std::size_t>::max()) {
    return Unexpected{too_large_error()};
  }
  return static_cast<std::size_t>(bytes);
}

std::uint32_t DecodeLimits::decode_threads() const {
  if (threads > 0) return std::min(threads, max_decoder_threads);
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts only the processors this process may run on. If it cannot be read,
  // the online count stands in, and the clamp turns sysconf's -1 into 1.
  const long count = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : ::sysconf(_SC_NPROCESSORS_ONLN);
  return static_cast<std::uint32_t>(std::clamp<long>(count, 1, max_decoder_threads));
}

std::uint64_t default_max_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return usual_max_memory;
  // Halving the page count before multiplying keeps the product small; an odd count loses half a
  // page.
  const std::uint64_t half = static_cast<std::uint64_t>(pages) / 2 * static_cast<std::uint64_t>(page_size);
  return std::min(usual_max_memory, half);
}

Expected<DecodedImage, IntakeError> allocate_image(const DecodeLimits& limits, std::uint32_t width,
                                                   std::uint32_t height, PixelLayout layout) {
  HUELOOM_TRY(bytes, limits.image_bytes(width, height, layout));
  // The vector's constructor zero-fills the samples, and `allocating` turns its exception into an
  // error value.
  return allocating([&] { return DecodedImage{width, height, layout, std::vector<std::uint8_t>(bytes)}; });
}

}  // namespace hueloom
