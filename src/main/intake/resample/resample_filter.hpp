// The Catmull-Rom taps of one image axis, shared by the 8-bit and 16-bit resamplers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hueloom {

/// The taps of one axis: output i reads source samples first[i] onward with
/// weights[offset[i]] .. weights[offset[i + 1]), which sum to 1.
struct AxisFilter {
  std::vector<std::size_t> first;
  std::vector<std::size_t> offset;
  std::vector<double> weights;
};

/// The filter from `in` samples to `out` samples (both at least 1): the
/// cubic with B = 0, C = 1/2 reaching 2 samples each way, widened by the
/// scale factor when shrinking, clipped at the edges and normalized.
AxisFilter axis_filter(std::uint32_t in, std::uint32_t out);

}  // namespace hueloom
