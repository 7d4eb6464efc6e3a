// The image data of a PNG whose stored pixels are the pixels the sink takes
// (8- or 16-bit gray, gray+alpha, RGB or RGBA, no tRNS),
// inflated and unfiltered here rather than by libpng: libpng unfilters
// pixels of more than four bytes (16-bit RGB and RGBA) one byte at a time,
// with a branch per byte, which takes half the time of such a file; these
// filters take each pixel's channels side by side. The checks are
// libpng's, with its texts: each chunk's CRC, the zlib stream's Adler-32,
// and the chunks after the image data up to IEND.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "main/intake/image/row_sink.hpp"

namespace hueloom {

/// The shape of the rows, and where the image data starts.
struct PngImageData {
  std::size_t at = 0;           ///< the offset of the first IDAT chunk's data, its header read
  std::uint32_t width = 0;      ///< pixels of a row
  std::uint32_t height = 0;     ///< rows
  bool interlaced = false;      ///< Adam7
  std::size_t row_bytes = 0;    ///< bytes of one row, without its filter byte
  std::size_t pixel_bytes = 1;  ///< bytes of one pixel: 1, 2, 3, 4, 6 or 8
  bool swap_samples = false;    ///< 16-bit samples to host order (on a little-endian host)
};

/// Reads the image data of `file` described by `data` into `sink`, row by
/// row, then the chunks after it: nothing, or "Format error decoding Png:
/// <libpng's words>" ("Unexpected end of file", "IDAT: CRC error",
/// "IDAT: incorrect data check", "Not enough image data", ...). Large
/// image data that is not interlaced is inflated ahead on a thread of its
/// own while the rows before are unfiltered, when the input has two
/// processors or more. Of Adam7 data the even rows are held through the
/// first six passes (RowSink::hold_rows()).
SinkResult read_png_image_data(std::span<const std::uint8_t> file, const PngImageData& data, RowSink& sink);

/// Places the `count` pixels of `pixel_bytes` bytes each of one row of
/// Adam7 pass `pass` (0 to 5) at their columns of the image's row `row`.
void scatter_pass_row(const std::uint8_t* from, std::uint32_t count, int pass, std::size_t pixel_bytes,
                      std::uint8_t* row);

/// Copies the `bytes` bytes (even) at `from` to `to` (which may be
/// `from`), the two bytes of each 16-bit sample swapped, four samples at a
/// time.
void copy_swapping_samples(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes);

/// Reverses the filter of one row in place: `filter` 0 to 4 (None, Sub,
/// Up, Average, Paeth) over `row`, with `previous` the row above, already
/// unfiltered (zeros above the first). False for any other filter.
bool unfilter_png_row(std::uint8_t filter, std::span<std::uint8_t> row, std::span<const std::uint8_t> previous,
                      std::size_t pixel_bytes);

}  // namespace hueloom
