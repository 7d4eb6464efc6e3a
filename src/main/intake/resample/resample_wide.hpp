// The steps of the double-precision resampling of 16-bit images.
#pragma once

#include <cstddef>
#include <cstdint>

#include "main/intake/resample/resample_filter.hpp"

namespace hueloom {

/// Filters one source row of `channels`-sample pixels (`bytes` bytes per
/// sample, host order) to `filter`'s outputs: each sum in double precision,
/// tap by tap in order, stored as a float (exact for every 16-bit sample).
void filter_row_wide(const std::uint8_t* src, std::size_t channels, int bytes, const AxisFilter& filter, float* dst);

/// Adds `weight` times each of the `count` floats of `row` to `sums`.
void add_weighted_row(const float* row, double weight, std::size_t count, double* sums);

/// Stores `count` sums as samples of `bytes` bytes: rounded to nearest and
/// clamped to the sample range.
void store_samples(const double* sums, std::size_t count, int bytes, std::uint8_t* dst);

}  // namespace hueloom
