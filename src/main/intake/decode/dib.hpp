// Device-independent bitmaps: the image data of BMP files and of the BMP
// entries of ICO files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "main/intake/decode/formats.hpp"

namespace hueloom {

struct DibSource {
  std::span<const std::uint8_t> bytes;  ///< the whole buffer the offsets refer to
  std::size_t header_offset = 0;        ///< start of the info header
  /// Start of the pixel data; when absent it follows the palette directly.
  std::optional<std::size_t> pixel_offset;
  /// An icon image: the header's height counts the AND mask below the
  /// pixels too, and the mask gives images under 32 bits per pixel alpha.
  bool icon = false;
  ImageFormat format = ImageFormat::Bmp;  ///< the format named in errors
};

/// Decodes the bitmap: 1, 2, 4 and 8 bits per pixel with a palette
/// (uncompressed, RLE4, RLE8), 16 and 32 bits with default or explicit bit
/// fields, 24 bits BGR; Windows headers of 40 to 124 bytes and OS/2 headers.
/// Gives Rgb8, or Rgba8 when the data carries alpha (always for icons).
/// The length of the data is checked before the sink is started;
/// uncompressed rows stream, run-length data is held whole.
SinkResult decode_dib(const DibSource& source, RowSink& sink);

}  // namespace hueloom
