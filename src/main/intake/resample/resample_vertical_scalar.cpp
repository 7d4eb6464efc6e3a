// The vertical resampling pass one sample at a time, for every CPU: the
// same operations in the same order as the vector variants.
#include "main/intake/resample/resample_vertical.hpp"

namespace hueloom {

namespace {

struct Scalar {
  using V = float;
  static constexpr std::size_t width = 1;
  static V set1(float v) { return v; }
  static V load(const float* p) { return *p; }
  static void store(float* p, V v) { *p = v; }
  static V add(V x, V y) { return x + y; }
  static V mul(V x, V y) { return x * y; }
  static V load_bytes(const std::uint8_t* p) { return static_cast<float>(*p); }
};

}  // namespace

void vertical_row_scalar(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                         float* line) {
  vertical_kernel<Scalar>(rows, weight, taps, n, line, true);
}

void vertical_add_scalar(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n,
                         float* line) {
  vertical_kernel<Scalar>(rows, weight, taps, n, line, false);
}

}  // namespace hueloom
