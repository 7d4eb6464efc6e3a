// Pixels and centroids laid out column by column for the vectorized
// nearest-centroid search, with each color's chroma and CIE94 weights
// computed once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hueloom::detail {

/// Views of the pixels: `lab`, the l, a and b of each pixel one after
/// another (the caller's pixel list), and columns of chroma sqrt(a² + b²)
/// and, for screening, 1/SC² and 1/SH², the squared reciprocals of the
/// weights 1 + 0.045·chroma and 1 + 0.015·chroma of each pixel as the
/// reference.
struct PixelColumns {
  const float* lab;
  const float* chroma;
  const float* inv_sc2;
  const float* inv_sh2;
};

/// Views of the centroid columns: l, a, b and chroma.
struct CentroidColumns {
  const float* l;
  const float* a;
  const float* b;
  const float* chroma;
  std::size_t count;  ///< at least 1
};

/// What lets the search skip pixels whose nearest centroid cannot have
/// changed (see nearest_kernel.hpp): each pixel's expiry, and how far the
/// centroids have drifted for each cluster, rounded up and down to float.
/// Blocks are skipped only with `skip`, when the index list holds the
/// clusters of an earlier search. With `changed`, the search also marks
/// each group of 16 pixels (from pixel 0) in which a pixel's index differs
/// from `previous`; a skipped block has none.
struct SearchBounds {
  float* expiry;
  const float* drift_up;
  const float* drift_down;
  bool skip = false;
  const std::uint8_t* previous = nullptr;
  std::uint8_t* changed = nullptr;
};

inline constexpr std::size_t change_group = 16;

/// An expiry before any drift: the pixel is searched.
inline constexpr float never_skip = -1.0f;

// The kernels of the vectorized search, one source file per instruction
// set: the portable one for every CPU, the others for x86-64 only.
// `screen`: whether both tables allow screening (every component below
// 2^30 in magnitude).
bool nearest_block_portable(const PixelColumns&, const CentroidColumns&, bool screen, std::size_t begin,
                            std::size_t end, std::uint8_t* index, const SearchBounds* bounds);
void distance_block_portable(const PixelColumns&, const CentroidColumns&, std::size_t begin, std::size_t end,
                             float* out);
bool nearer_block_portable(const PixelColumns&, const CentroidColumns&, bool screen, std::size_t begin, std::size_t end,
                           float* nearest);
bool fill_block_portable(const float* lab, std::size_t begin, std::size_t end, float* chroma, float* inv_sc2,
                         float* inv_sh2);

#if defined(__x86_64__)
bool nearest_block_sse2(const PixelColumns&, const CentroidColumns&, bool screen, std::size_t begin, std::size_t end,
                        std::uint8_t* index, const SearchBounds* bounds);
bool nearest_block_avx2(const PixelColumns&, const CentroidColumns&, bool screen, std::size_t begin, std::size_t end,
                        std::uint8_t* index, const SearchBounds* bounds);
bool nearest_block_avx512(const PixelColumns&, const CentroidColumns&, bool screen, std::size_t begin, std::size_t end,
                          std::uint8_t* index, const SearchBounds* bounds);

void distance_block_sse2(const PixelColumns&, const CentroidColumns&, std::size_t begin, std::size_t end, float* out);
void distance_block_avx2(const PixelColumns&, const CentroidColumns&, std::size_t begin, std::size_t end, float* out);
void distance_block_avx512(const PixelColumns&, const CentroidColumns&, std::size_t begin, std::size_t end, float* out);

bool nearer_block_sse2(const PixelColumns&, const CentroidColumns&, bool screen, std::size_t begin, std::size_t end,
                       float* nearest);
bool nearer_block_avx2(const PixelColumns&, const CentroidColumns&, bool screen, std::size_t begin, std::size_t end,
                       float* nearest);
bool nearer_block_avx512(const PixelColumns&, const CentroidColumns&, bool screen, std::size_t begin, std::size_t end,
                         float* nearest);

bool fill_block_sse2(const float* lab, std::size_t begin, std::size_t end, float* chroma, float* inv_sc2,
                     float* inv_sh2);
bool fill_block_avx2(const float* lab, std::size_t begin, std::size_t end, float* chroma, float* inv_sc2,
                     float* inv_sh2);
bool fill_block_avx512(const float* lab, std::size_t begin, std::size_t end, float* chroma, float* inv_sc2,
                       float* inv_sh2);
#endif

}  // namespace hueloom::detail
