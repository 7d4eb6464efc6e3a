// The passes of the 8-bit resampler that is fed rows as they are decoded
// (resample_stream.cpp): the single-precision filters, the dispatch of the
// vertical pass and the horizontal pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hueloom/internal/cpu_features.hpp"

namespace hueloom {

/// An axis filter with single-precision weights and tap counts: output i
/// reads `count[i]` source samples from `first[i]` on, with the weights
/// from `weights[offset[i]]` on.
struct FloatFilter {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<std::size_t> offset;
  std::vector<float> weights;
};

/// The filter from `in` samples to `out` (both at least 1), from axis_filter().
FloatFilter float_filter(std::uint32_t in, std::uint32_t out);

/// line[s] = sum over taps t of weight[t] × rows[t][s] for s < n, on the
/// vectors of `isa` (which the CPU must run); with `fresh` false the sum is
/// added to what `line` holds, so a line can take its taps over several
/// calls. The same bits with every `isa`.
void vertical_taps(const std::uint8_t* const* rows, const float* weight, std::uint32_t taps, std::size_t n, float* line,
                   bool fresh, Isa isa = best_isa());

/// Floats of padding the horizontal pass needs after a line's last sample.
inline constexpr std::size_t line_padding = 4;

/// One output row of the horizontal pass from one line of `channels`-channel
/// floats, which has line_padding floats after its last pixel: on SSE2 for
/// Sse2 and wider, else the portable code, with the same bits.
void horizontal_row(const float* line, std::size_t channels, const FloatFilter& filter, std::uint8_t* out,
                    Isa isa = best_isa());

}  // namespace hueloom
