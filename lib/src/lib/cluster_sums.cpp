/*
 * Decides whether pixel components can be summed in double without rounding, and keeps each
 * cluster's sums up to date by applying only the pixels that changed cluster. A round runs prepare
 * with the new centroids, assign for the pieces, then collect. The search writes to latest_ while
 * index_ still holds the clusters already counted; their differences become per-piece changes,
 * which collect adds to the running totals.
 */
#include "lib/cluster_sums.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace hueloom::detail {

void SumExactness::add(std::span<const LAB> pixels) {
  for (const LAB& pixel : pixels) {
    const float values[3] = {pixel.l, pixel.a, pixel.b};
    for (std::size_t c = 0; c < 3; ++c) {
      Component& component = components_[c];
      const std::uint32_t bits = std::bit_cast<std::uint32_t>(values[c]);
      const int exponent = static_cast<int>(bits >> 23 & 0xff);
      const std::uint32_t fraction = bits & 0x7fffff;
      // The infinite or not-a-number value still reaches magnitude below, but exact() tests this
      // flag first.
      if (exponent == 0xff) component.finite = false;
      // Without this, countr_zero(0) would return 32 and record a lowest bit that no value has.
      if (exponent == 0 && fraction == 0) continue;  // a zero adds nothing
      // A normal value is (2^23 + fraction) · 2^(exponent − 150), a
      // subnormal one fraction · 2^−149.
      const int lowest =
          exponent == 0 ? -149 + std::countr_zero(fraction) : exponent - 150 + std::countr_zero(fraction | 0x800000u);
      // For 1.5f the exponent is 127 and the fraction 0x400000, so lowest is 127 − 150 + 22 = −1:
      // the value is a multiple of 2^−1.
      component.lowest_bit = std::min(component.lowest_bit, lowest);
      // Absolute values bound every partial sum, whatever the order and signs in which pixels are
      // added or removed.
      component.magnitude += std::fabs(static_cast<double>(values[c]));
    }
  }
}

void SumExactness::merge(const SumExactness& other) {
  for (std::size_t c = 0; c < 3; ++c) {
    components_[c].lowest_bit = std::min(components_[c].lowest_bit, other.components_[c].lowest_bit);
    components_[c].magnitude += other.components_[c].magnitude;
    components_[c].finite = components_[c].finite && other.components_[c].finite;
  }
}

bool SumExactness::exact() const {
  return std::all_of(components_.begin(), components_.end(), [](const Component& c) {
    if (!c.finite) return false;
    // Also keeps 52 + lowest_bit from overflowing.
    if (c.lowest_bit == INT_MAX) return true;  // all zeros
    // One bit below the limit of 2^(53+e), which covers the rounding of
    // the magnitude's own sum many times over.
    return c.magnitude < std::ldexp(1.0, 52 + c.lowest_bit);
  });
}

// The scratch needs 6 bytes per pixel: for 1000 pixels, expiries fill bytes 0 to 3999, index_ 4000
// to 4999 and latest_ 5000 to 5999.
IncrementalSums::IncrementalSums(const PixelTable& table, std::size_t clusters, std::size_t pieces,
                                 std::unique_ptr<float[]> scratch)
    : table_(table),
      clusters_(clusters),
      scratch_(std::move(scratch)),
      // The first n floats hold the expiries, the next the two index bytes
      // of each pixel.
      index_(reinterpret_cast<std::uint8_t*>(scratch_.get() + table.pixels().size())),
      latest_(index_ + table.pixels().size()),
      changes_(pieces * clusters),
      totals_(clusters),
      sums_(clusters),
      expiry_(scratch_.get()),
      changed_(std::make_unique_for_overwrite<std::uint8_t[]>(table.pixels().size() / change_group + 1)),
      drift_(clusters) {}

void IncrementalSums::prepare(std::span<const LAB> centroids) {
  // Before the first collect no expiries exist for a move to count against.
  if (assigned_) drift_.add_move(previous_, centroids);
  previous_.assign(centroids.begin(), centroids.end());
}

void IncrementalSums::assign(std::size_t piece, std::size_t begin, std::size_t end, const CentroidTable& centroids) {
  std::uint8_t* const latest = latest_;
  std::uint8_t* const index = index_;
  if (begin == end) return;
  const bool first = !assigned_;
  if (first) std::fill(expiry_ + begin, expiry_ + end, never_skip);
  SearchBounds bounds = drift_.bounds(expiry_, !first);
  if (!first) {
    // Pieces start at multiples of 16, so each piece marks groups of its own.
    bounds.previous = index;
    // Groups are compared with index_, which the search leaves untouched.
    bounds.changed = changed_.get();
  }
  nearest_indices(table_, centroids, begin, end, latest, best_isa(), &bounds);
  Change* const change = changes_.data() + piece * clusters_;
  std::fill(change, change + clusters_, Change{});
  const LAB* const pixels = table_.pixels().data();
  auto move = [&](std::size_t j) {
    const std::uint8_t now = latest[j];
    // In the first round index_ holds nothing meaningful yet, so each pixel is only added, not
    // removed from a cluster.
    const std::uint8_t was = first ? unassigned : index[j];
    if (now == was) return;
    index[j] = now;
    const LAB& p = pixels[j];
    if (was != unassigned) {
      change[was].l -= p.l;
      change[was].a -= p.a;
      change[was].b -= p.b;
      --change[was].members;
    }
    change[now].l += p.l;
    change[now].a += p.a;
    change[now].b += p.b;
    ++change[now].members;
  };
  if (first) {
    for (std::size_t j = begin; j < end; ++j) move(j);
    return;
  }
  // Only the groups with a changed pixel are looked at.
  for (std::size_t group = begin / change_group; group * change_group < end; ++group) {
    // In an unmarked group latest equals index, so move would do nothing.
    if (!changed_[group]) continue;
    for (std::size_t j = group * change_group; j < std::min(end, (group + 1) * change_group); ++j) move(j);
  }
}

// Call once per round, after the pieces: the changes are not cleared here, so a second call would
// add them again.
const std::vector<ClusterSums>& IncrementalSums::collect() {
  const std::size_t pieces = changes_.size() / std::max<std::size_t>(clusters_, 1);
  for (std::size_t c = 0; c < clusters_; ++c) {
    Change& total = totals_[c];
    for (std::size_t p = 0; p < pieces; ++p) {
      const Change& change = changes_[p * clusters_ + c];
      total.l += change.l;
      total.a += change.a;
      total.b += change.b;
      total.members += change.members;
    }
    constexpr std::int64_t float_count_limit = std::int64_t{1} << 24;
    // Float holds every whole number up to 2^24. Only the returned count is capped; total.members
    // stays exact for later removals.
    sums_[c] = ClusterSums{total.l, total.a, total.b, static_cast<float>(std::min(total.members, float_count_limit))};
  }
  assigned_ = true;
  return sums_;
}

}  // namespace hueloom::detail
