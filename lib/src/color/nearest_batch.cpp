// Choice of instruction set and the column layouts for the vectorized
// nearest-centroid search.
#include "color/nearest_batch.hpp"

#include <cmath>
#include <type_traits>

#include "color/assert.hpp"

namespace hueloom::detail {

Isa best_isa() {
  static const Isa isa = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return Isa::Avx512;
    if (__builtin_cpu_supports("avx2")) return Isa::Avx2;
    return Isa::Sse2;
  }();
  return isa;
}

namespace {

/// Whether all three components are below 2^30 in magnitude (false for
/// not-a-number).
bool bounded_color(const LAB& c) {
  constexpr float bound = 0x1p30f;
  return std::fabs(c.l) < bound && std::fabs(c.a) < bound && std::fabs(c.b) < bound;
}

std::size_t lanes(Isa isa) {
  switch (isa) {
    case Isa::Avx512: return 16;
    case Isa::Avx2: return 8;
    case Isa::Sse2: return 4;
    case Isa::Scalar: return 1;
  }
  return 1;
}

/// Where the whole vectors of `isa` over [begin, end) end; the scalar code
/// takes the rest.
std::size_t whole_vectors_end(Isa isa, std::size_t begin, std::size_t end) {
  return isa == Isa::Scalar ? begin : begin + (end - begin) / lanes(isa) * lanes(isa);
}

}  // namespace

PixelTable::PixelTable(std::span<const LAB> pixels, bool fill_now)
    : pixels_(pixels), storage_(std::make_unique_for_overwrite<float[]>(column_count * pixels.size())) {
  if (fill_now) fill(0, pixels.size(), best_isa());
}

void PixelTable::fill(std::size_t begin, std::size_t end, Isa isa) {
  float* chroma = column(0);
  float* inv_sc2 = column(1);
  float* inv_sh2 = column(2);
  const float* lab = reinterpret_cast<const float*>(pixels_.data());
  const std::size_t vector_end = whole_vectors_end(isa, begin, end);
  bool bounded = true;
  switch (isa) {
    case Isa::Avx512: bounded = fill_block_avx512(lab, begin, vector_end, chroma, inv_sc2, inv_sh2); break;
    case Isa::Avx2: bounded = fill_block_avx2(lab, begin, vector_end, chroma, inv_sc2, inv_sh2); break;
    case Isa::Sse2: bounded = fill_block_sse2(lab, begin, vector_end, chroma, inv_sc2, inv_sh2); break;
    case Isa::Scalar: break;
  }
  for (std::size_t i = vector_end; i < end; ++i) {
    const LAB& p = pixels_[i];
    // As in LAB::delta_e with this pixel as the reference.
    const float c1 = std::sqrt(p.a * p.a + p.b * p.b);
    const float sc = c1 * 0.045f + 1.0f;
    const float sh = c1 * 0.015f + 1.0f;
    chroma[i] = c1;
    inv_sc2[i] = 1.0f / (sc * sc);
    inv_sh2[i] = 1.0f / (sh * sh);
    bounded = bounded && bounded_color(p);
  }
  if (!bounded) bounded_.store(false, std::memory_order_relaxed);
}

// The search reads the pixel list itself as floats, three per pixel.
static_assert(sizeof(LAB) == 3 * sizeof(float) && std::is_standard_layout_v<LAB>);

PixelColumns PixelTable::columns() const {
  return PixelColumns{reinterpret_cast<const float*>(pixels_.data()), column(0), column(1), column(2)};
}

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

void distances(const PixelTable& pixels, const CentroidTable& color, std::size_t begin, std::size_t end,
               float* out, Isa isa) {
  HUELOOM_ASSERT(color.centroids().size() == 1);
  const std::size_t vector_end = whole_vectors_end(isa, begin, end);
  const PixelColumns p = pixels.columns();
  const CentroidColumns c = color.columns();
  switch (isa) {
    case Isa::Avx512: distance_block_avx512(p, c, begin, vector_end, out); break;
    case Isa::Avx2: distance_block_avx2(p, c, begin, vector_end, out); break;
    case Isa::Sse2: distance_block_sse2(p, c, begin, vector_end, out); break;
    case Isa::Scalar: break;
  }
  const std::span<const LAB> all = pixels.pixels();
  for (std::size_t j = vector_end; j < end; ++j) out[j] = all[j].delta_e(color.centroids()[0]);
}

void lower_to(const PixelTable& pixels, const CentroidTable& color, std::size_t begin, std::size_t end,
              float* nearest, Isa isa) {
  HUELOOM_ASSERT(color.centroids().size() == 1);
  const std::size_t vector_end = whole_vectors_end(isa, begin, end);
  const PixelColumns p = pixels.columns();
  const CentroidColumns c = color.columns();
  const bool screen = pixels.bounded() && color.bounded();
  bool ordered = true;
  switch (isa) {
    case Isa::Avx512: ordered = nearer_block_avx512(p, c, screen, begin, vector_end, nearest); break;
    case Isa::Avx2: ordered = nearer_block_avx2(p, c, screen, begin, vector_end, nearest); break;
    case Isa::Sse2: ordered = nearer_block_sse2(p, c, screen, begin, vector_end, nearest); break;
    case Isa::Scalar: break;
  }
  if (!ordered) throw NanEncountered();
  const std::span<const LAB> all = pixels.pixels();
  for (std::size_t j = vector_end; j < end; ++j) {
    const float d = all[j].delta_e(color.centroids()[0]);
    if (d < nearest[j]) {
      nearest[j] = d;
    } else if (!(d >= nearest[j])) {
      throw NanEncountered();
    }
  }
}

void nearest_indices(const PixelTable& pixels, const CentroidTable& centroids, std::size_t begin, std::size_t end,
                     std::uint8_t* index, Isa isa, const SearchBounds* bounds) {
  HUELOOM_ASSERT(!centroids.centroids().empty() && centroids.centroids().size() <= 256);
  // A single centroid is never compared, exactly as LAB::nearest does it.
  const std::size_t vector_end = centroids.centroids().size() < 2 ? begin : whole_vectors_end(isa, begin, end);

  bool ordered = true;
  const PixelColumns p = pixels.columns();
  const CentroidColumns c = centroids.columns();
  const bool screen = pixels.bounded() && centroids.bounded();
  switch (isa) {
    case Isa::Avx512: ordered = nearest_block_avx512(p, c, screen, begin, vector_end, index, bounds); break;
    case Isa::Avx2: ordered = nearest_block_avx2(p, c, screen, begin, vector_end, index, bounds); break;
    case Isa::Sse2: ordered = nearest_block_sse2(p, c, screen, begin, vector_end, index, bounds); break;
    case Isa::Scalar: break;
  }
  if (!ordered) throw NanEncountered();

  const std::span<const LAB> all = pixels.pixels();
  for (std::size_t j = vector_end; j < end; ++j) {
    index[j] = static_cast<std::uint8_t>(all[j].nearest(centroids.centroids()).index);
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
  double largest = 0, second = 0;
  std::size_t farthest = 0;
  for (std::size_t c = 0; c < move.size(); ++c) {
    const double dl = static_cast<double>(after[c].l) - before[c].l;
    const double da = static_cast<double>(after[c].a) - before[c].a;
    const double db = static_cast<double>(after[c].b) - before[c].b;
    move[c] = std::sqrt(dl * dl + da * da + db * db) * (1.0 + 0x1p-40);
    if (std::isnan(move[c])) move[c] = HUGE_VAL;
    if (move[c] > largest) {
      second = largest, largest = move[c], farthest = c;
    } else if (move[c] > second) {
      second = move[c];
    }
  }
  for (std::size_t c = 0; c < move.size(); ++c) {
    drift_[c] += (move[c] + (c == farthest ? second : largest)) * (1.0 + 0x1p-40);
    float up = static_cast<float>(drift_[c]), down = up;
    if (static_cast<double>(up) < drift_[c]) up = std::nextafter(up, HUGE_VALF);
    if (static_cast<double>(down) > drift_[c]) down = std::nextafter(down, -HUGE_VALF);
    up_[c] = up;
    down_[c] = down;
  }
}

}  // namespace hueloom::detail
