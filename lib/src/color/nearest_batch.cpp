// Choice of instruction set and the column layouts for the vectorized
// nearest-centroid search.
#include "color/nearest_batch.hpp"

#include <cmath>
#include <type_traits>

#include "color/assert.hpp"

namespace hueloom::detail {

namespace {

/// Whether all three components are below 2^30 in magnitude (false for
/// not-a-number).
bool bounded_color(const LAB& c) {
  // The comparisons are strict, so an infinite component gives false as well.
  constexpr float bound = 0x1p30f;
  return std::fabs(c.l) < bound && std::fabs(c.a) < bound && std::fabs(c.b) < bound;
}

/// The vector kernels of one instruction set over whole vectors of `lanes`
/// pixels; none (lanes 0) for Scalar, where the scalar code does the whole
/// range.
struct BlockKernels {
  // Must equal the vector width of the kernels beside it, because whole_vectors_end() cuts ranges
  // by this number.
  std::size_t lanes = 0;
  bool (*nearest)(const PixelColumns&, const CentroidColumns&, bool, std::size_t, std::size_t, std::uint8_t*,
                  const SearchBounds*) = nullptr;
  void (*distance)(const PixelColumns&, const CentroidColumns&, std::size_t, std::size_t, float*) = nullptr;
  bool (*nearer)(const PixelColumns&, const CentroidColumns&, bool, std::size_t, std::size_t, float*) = nullptr;
  bool (*fill)(const float*, std::size_t, std::size_t, float*, float*, float*) = nullptr;
};

// Scalar reaches the default case, and so do the x86-64 sets on other CPUs; the empty record then
// leaves the whole range to the callers' scalar loops.
BlockKernels block_kernels(Isa isa) {
  switch (isa) {
#if defined(__x86_64__)
    case Isa::Avx512: return {16, nearest_block_avx512, distance_block_avx512, nearer_block_avx512, fill_block_avx512};
    case Isa::Avx2: return {8, nearest_block_avx2, distance_block_avx2, nearer_block_avx2, fill_block_avx2};
    case Isa::Sse2: return {4, nearest_block_sse2, distance_block_sse2, nearer_block_sse2, fill_block_sse2};
#endif
    case Isa::Portable:
      return {4, nearest_block_portable, distance_block_portable, nearer_block_portable, fill_block_portable};
    default: return {};
  }
}

/// Where the whole vectors of `kernels` over [begin, end) end; the scalar
/// code takes the rest.
std::size_t whole_vectors_end(const BlockKernels& kernels, std::size_t begin, std::size_t end) {
  // For example, [10, 31) with 8 lanes ends at 10 + 21 / 8 * 8 = 26, leaving pixels 26 to 30 to
  // the scalar loop. The test for 0 lanes also avoids a division by zero.
  return kernels.lanes == 0 ? begin : begin + (end - begin) / kernels.lanes * kernels.lanes;
}

}  // namespace

// Only a view of the pixels is kept, so the list must outlive the table. The storage starts
// uninitialized: without `fill_now`, fill() must have covered a range before its columns are read.
PixelTable::PixelTable(std::span<const LAB> pixels, bool fill_now)
    : pixels_(pixels), storage_(std::make_unique_for_overwrite<float[]>(column_count * pixels.size())) {
  if (fill_now) fill(0, pixels.size(), best_isa());
}

// Calls on disjoint ranges may run at the same time, since each writes its own elements of the
// three columns and shares nothing but the bounded_ flag.
void PixelTable::fill(std::size_t begin, std::size_t end, Isa isa) {
  float* chroma = column(0);
  float* inv_sc2 = column(1);
  float* inv_sh2 = column(2);
  const float* lab = reinterpret_cast<const float*>(pixels_.data());
  const BlockKernels kernels = block_kernels(isa);
  const std::size_t vector_end = whole_vectors_end(kernels, begin, end);
  bool bounded = true;
  if (kernels.fill) bounded = kernels.fill(lab, begin, vector_end, chroma, inv_sc2, inv_sh2);
  for (std::size_t i = vector_end; i < end; ++i) {
    const LAB& p = pixels_[i];
    // As in LAB::delta_e with this pixel as the reference.
    const float c1 = std::sqrt(p.a * p.a + p.b * p.b);
    // A pixel with a = 3 and b = 4 has chroma 5, so sc = 1.225 and sh = 1.075, and the columns
    // store about 0.666 and 0.865. Storing the reciprocals spares the search these divisions.
    const float sc = c1 * 0.045f + 1.0f;
    const float sh = c1 * 0.015f + 1.0f;
    chroma[i] = c1;
    inv_sc2[i] = 1.0f / (sc * sc);
    inv_sh2[i] = 1.0f / (sh * sh);
    bounded = bounded && bounded_color(p);
  }
  // The flag only ever goes from true to false, so the order in which ranges finish doesn't
  // matter. The relaxed store doesn't publish the columns; threads that read them need their own
  // synchronization with the fill.
  if (!bounded) bounded_.store(false, std::memory_order_relaxed);
}

// The search reads the pixel list itself as floats, three per pixel.
static_assert(sizeof(LAB) == 3 * sizeof(float) && std::is_standard_layout_v<LAB>);

PixelColumns PixelTable::columns() const {
  return PixelColumns{reinterpret_cast<const float*>(pixels_.data()), column(0), column(1), column(2)};
}

// Refilling the vectors may move their memory, so pointers taken from columns() earlier must not
// be used after this call.
void CentroidTable::assign(std::span<const LAB> centroids) {
  centroids_.assign(centroids.begin(), centroids.end());
  l_.clear();
  a_.clear();
  b_.clear();
  chroma_.clear();
  bounded_ = true;
  for (const LAB& c : centroids) {
    bounded_ = bounded_ && bounded_color(c);
    l_.push_back(c.l);
    a_.push_back(c.a);
    b_.push_back(c.b);
    chroma_.push_back(std::sqrt(c.a * c.a + c.b * c.b));
  }
}

CentroidColumns CentroidTable::columns() const {
  return CentroidColumns{l_.data(), a_.data(), b_.data(), chroma_.data(), centroids_.size()};
}

// `out` is indexed by pixel number, not from `begin`, so ranges can share one array. A difference
// that is not a number is stored here without an exception.
void distances(const PixelTable& pixels, const CentroidTable& color, std::size_t begin, std::size_t end, float* out,
               Isa isa) {
  HUELOOM_ASSERT(color.centroids().size() == 1);
  const BlockKernels kernels = block_kernels(isa);
  const std::size_t vector_end = whole_vectors_end(kernels, begin, end);
  if (kernels.distance) kernels.distance(pixels.columns(), color.columns(), begin, vector_end, out);
  const std::span<const LAB> all = pixels.pixels();
  for (std::size_t j = vector_end; j < end; ++j) out[j] = all[j].delta_e(color.centroids()[0]);
}

// `nearest` must hold comparable values on entry, infinity included. After an exception, part of
// the range may already be lowered.
void lower_to(const PixelTable& pixels, const CentroidTable& color, std::size_t begin, std::size_t end, float* nearest,
              Isa isa) {
  HUELOOM_ASSERT(color.centroids().size() == 1);
  const BlockKernels kernels = block_kernels(isa);
  const std::size_t vector_end = whole_vectors_end(kernels, begin, end);
  const bool screen = pixels.bounded() && color.bounded();
  if (kernels.nearer && !kernels.nearer(pixels.columns(), color.columns(), screen, begin, vector_end, nearest)) {
    throw NanEncountered();
  }
  const std::span<const LAB> all = pixels.pixels();
  for (std::size_t j = vector_end; j < end; ++j) {
    const float d = all[j].delta_e(color.centroids()[0]);
    if (d < nearest[j]) {
      // Once d < nearest[j] has failed, this test can only succeed when one of the two is not a
      // number.
      nearest[j] = d;
    } else if (!(d >= nearest[j])) {
      throw NanEncountered();
    }
  }
}

void nearest_indices(const PixelTable& pixels, const CentroidTable& centroids, std::size_t begin, std::size_t end,
                     std::uint8_t* index, Isa isa, const SearchBounds* bounds) {
  // Indices are stored in one byte, so 255 is the highest that fits.
  HUELOOM_ASSERT(!centroids.centroids().empty() && centroids.centroids().size() <= 256);
  // A single centroid is never compared, exactly as LAB::nearest does it.
  const BlockKernels kernels = centroids.centroids().size() < 2 ? BlockKernels{} : block_kernels(isa);
  const std::size_t vector_end = whole_vectors_end(kernels, begin, end);
  const bool screen = pixels.bounded() && centroids.bounded();
  if (kernels.nearest &&
      !kernels.nearest(pixels.columns(), centroids.columns(), screen, begin, vector_end, index, bounds)) {
    throw NanEncountered();
  }

  const std::span<const LAB> all = pixels.pixels();
  for (std::size_t j = vector_end; j < end; ++j) {
    index[j] = static_cast<std::uint8_t>(all[j].nearest(centroids.centroids()).index);
    // A group's flag restarts at its first pixel and collects changes from the later ones, so a
    // tail that begins inside a group adds to what the vector kernel recorded. `previous` must be
    // a separate copy, as index[j] has already been overwritten.
    if (bounds && bounds->changed) {
      std::uint8_t& group = bounds->changed[j / change_group];
      group = static_cast<std::uint8_t>((j % change_group == 0 ? 0 : group) | (index[j] != bounds->previous[j]));
    }
  }
}

void CentroidDrift::add_move(std::span<const LAB> before, std::span<const LAB> after) {
  HUELOOM_ASSERT(before.size() == drift_.size() && after.size() == drift_.size());
  // The differences and squares of floats are exact in double; the sum and
  // root round by far less than the factor below allows for.
  std::vector<double>& move = move_;
  // The two largest moves are enough to find the largest among the others for every cluster. Moves
  // of 1, 5 and 3 give largest 5 and second 3, so the drifts grow by about 1 + 5, 5 + 3 and 3 + 5.
  // A lone cluster adds just its own move.
  double largest = 0, second = 0;
  std::size_t farthest = 0;
  for (std::size_t c = 0; c < move.size(); ++c) {
    const double dl = static_cast<double>(after[c].l) - before[c].l;
    const double da = static_cast<double>(after[c].a) - before[c].a;
    const double db = static_cast<double>(after[c].b) - before[c].b;
    move[c] = std::sqrt(dl * dl + da * da + db * db) * (1.0 + 0x1p-40);
    // A NaN would fail both comparisons below and go unnoticed; as infinity it makes every
    // cluster's drift infinite for good.
    if (std::isnan(move[c])) move[c] = HUGE_VAL;
    if (move[c] > largest) {
      second = largest, largest = move[c], farthest = c;
    } else if (move[c] > second) {
      second = move[c];
    }
  }
  for (std::size_t c = 0; c < move.size(); ++c) {
    drift_[c] += (move[c] + (c == farthest ? second : largest)) * (1.0 + 0x1p-40);
    // The conversion rounds to nearest and may land on either side, so the bound on the wrong side
    // moves by one float. For a drift of 0.1 the float is slightly larger: `up` keeps it and
    // `down` steps below.
    float up = static_cast<float>(drift_[c]), down = up;
    if (static_cast<double>(up) < drift_[c]) up = std::nextafter(up, HUGE_VALF);
    if (static_cast<double>(down) > drift_[c]) down = std::nextafter(down, -HUGE_VALF);
    up_[c] = up;
    down_[c] = down;
  }
}

}  // namespace hueloom::detail
