// The image data of a PNG whose stored pixels are the pixels the sink takes
// (8- or 16-bit gray, gray+alpha, RGB or RGBA, no tRNS), inflated and
// unfiltered here rather than by libpng: libpng unfilters a row at a time,
// pixels of more than four bytes (16-bit RGB and RGBA) one byte at a time
// with a branch per byte, which took half the time of such a file
// (png_filters.hpp does better). The checks are libpng's, with its texts:
// each chunk's CRC, the zlib stream's Adler-32, and the chunks after the
// image data up to IEND.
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

}  // namespace hueloom
