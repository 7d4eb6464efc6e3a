// The limits one decode works within, carried with the work: the sink a
// decoder writes into holds them, and every frame or library buffer that
// a decoder must hold is charged against them there (RowSink::charge).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "main/intake/image/decoded_image.hpp"
#include "main/intake/image/intake_error.hpp"
#include "utils/expected.hpp"

namespace hueloom {

struct DecodeLimits {
  /// The pixel bound: the largest decoded image, in bytes of its samples. A
  /// streamed image is never held whole, so the bound limits its work, not
  /// its memory.
  std::uint64_t max_decoded_bytes = 512ull << 20;
  /// The memory budget of one input: the frames a decoder must hold whole,
  /// with the buffers its library keeps beside them, must fit it, so that
  /// with the encoded bytes, the resampler and the pixel list a run stays
  /// under 300 MB.
  std::uint64_t memory_budget = 200ull << 20;
  /// The time limit of a decode run in a child process (--max-time), in
  /// seconds of wall-clock time; its CPU time is bounded a second above it.
  std::uint32_t max_seconds = 120;

  /// The bytes of a `width` × `height` image of `layout`, checked against
  /// the pixel bound before anything is allocated ("Image is too large").
  Expected<std::size_t, IntakeError> image_bytes(std::uint64_t width, std::uint64_t height, PixelLayout layout) const;
};

template <class T>
struct AllocatingResult {
  using type = Expected<T, IntakeError>;
};
template <>
struct AllocatingResult<void> {
  using type = Expected<std::monostate, IntakeError>;
};
template <class T>
struct AllocatingResult<Expected<T, IntakeError>> {
  using type = Expected<T, IntakeError>;
};

/// What `make()` returns, or "Insufficient memory" when it runs out of
/// memory: the one place where a failed allocation becomes an intake error.
/// A `make` that returns nothing gives std::monostate; one that returns an
/// Expected gives it as it is.
template <class Make>
typename AllocatingResult<std::invoke_result_t<Make>>::type allocating(Make&& make) {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Make>>) {
      make();
      return std::monostate{};
    } else {
      return make();
    }
  } catch (const std::bad_alloc&) {
    return Unexpected{insufficient_memory_error()};
  } catch (const std::length_error&) {
    return Unexpected{insufficient_memory_error()};
  }
}

/// A zero-filled image of `width` × `height` pixels of `layout`, after the
/// pixel bound of `limits`.
Expected<DecodedImage, IntakeError> allocate_image(const DecodeLimits& limits, std::uint32_t width,
                                                   std::uint32_t height, PixelLayout layout);

}  // namespace hueloom
