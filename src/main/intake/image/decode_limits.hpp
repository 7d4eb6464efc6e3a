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

/// The default pixel bound: 16383 × 16383, enough for every photograph.
inline constexpr std::uint64_t default_max_pixels = 16383ull * 16383;
/// The default memory budget where the machine has the memory for it.
inline constexpr std::uint64_t usual_max_memory = 1ull << 30;

/// The most threads a decoder's library starts for one input: more gain
/// little on one image, and each maps its stack in the child's limited
/// address space.
inline constexpr std::uint32_t max_decoder_threads = 16;

/// The default memory budget of a run: usual_max_memory, but at most half
/// of the machine's physical memory.
std::uint64_t default_max_memory();

class MemoryBudget;

struct DecodeLimits {
  /// The pixel bound: an image whose header declares more pixels fails
  /// before anything is decoded. A streamed image is never held whole, so
  /// the bound limits its work, not its memory.
  std::uint64_t max_pixels = default_max_pixels;
  /// The memory budget: the encoded bytes, the frames a decoder must hold
  /// whole and the buffers its library keeps beside them must fit it.
  std::uint64_t max_memory = usual_max_memory;
  /// The run's budget, shared by its parallel inputs (of max_memory); none:
  /// each decode has a budget of max_memory of its own.
  MemoryBudget* budget = nullptr;
  /// The time limit of a decode run in a child process (--max-time), in
  /// seconds of wall-clock time; its CPU time is bounded a second above it.
  std::uint32_t max_seconds = 120;
  /// The processors a decoder's library may use for one input (the job's
  /// share of them), at most max_decoder_threads; 0: all that the process
  /// may run on, as many.
  std::uint32_t threads = 0;

  /// The threads a decoding library is given: `threads`, or every
  /// processor this process may run on; from 1 to max_decoder_threads.
  std::uint32_t decode_threads() const;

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
