// The five PNG filters reversed, row by row or a group of rows at once,
// and the copies that put a row's pixels where the sink takes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace hueloom {

/// Rows unfiltered together at most (Paeth rows side by side, each a pixel
/// behind the row above, so that their dependency chains overlap).
constexpr std::uint32_t png_row_group = 4;

/// Reverses the filter of one row in place: `filter` 0 to 4 (None, Sub,
/// Up, Average, Paeth) over `row`, with `previous` the row above, already
/// unfiltered (zeros above the first). False for any other filter.
bool unfilter_png_row(std::uint8_t filter, std::span<std::uint8_t> row, std::span<const std::uint8_t> previous,
                      std::size_t pixel_bytes);

/// Unfilters `count` scanlines (filter byte and `row_bytes` bytes) at
/// `rows`, the row above the first at `above` (a scanline too): false on a
/// filter of no known kind. Runs of up to png_row_group Paeth rows of 3- to
/// 8-byte pixels go side by side with SSE2 on x86-64, with the same bytes
/// as unfilter_png_row().
bool unfilter_png_scanlines(std::uint8_t* rows, std::uint32_t count, const std::uint8_t* above, std::size_t row_bytes,
                            std::size_t pixel_bytes);

/// Places the `count` pixels of `pixel_bytes` bytes each of one row of
/// Adam7 pass `pass` (0 to 5) at their columns of the image's row `row`.
void scatter_pass_row(const std::uint8_t* from, std::uint32_t count, int pass, std::size_t pixel_bytes,
                      std::uint8_t* row);

/// Copies the `bytes` bytes (even) at `from` to `to` (which may be
/// `from`), the two bytes of each 16-bit sample swapped, four samples at a
/// time.
void copy_swapping_samples(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes);

}  // namespace hueloom
