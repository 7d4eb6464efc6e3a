// The Bmp decoder: the 14-byte file header, then the bitmap itself.
#include "main/intake/decode/formats.hpp"

#include "main/intake/decode/byte_order.hpp"
#include "main/intake/decode/dib.hpp"

namespace hueloom {

// Decodes Bmp data held in memory into `sink` (see decode_dib()).
SinkResult decode_bmp(std::span<const std::uint8_t> bytes, RowSink& sink) {
  constexpr std::size_t file_header_bytes = 14;
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
    return Unexpected{format_error(ImageFormat::Bmp, "missing \"BM\" signature")};
  }
  if (bytes.size() < file_header_bytes) return Unexpected{format_error(ImageFormat::Bmp, "file header is truncated")};
  const std::uint32_t pixel_offset = read_le32(bytes.data() + 10);
  return decode_dib(DibSource{bytes, file_header_bytes, pixel_offset, false, ImageFormat::Bmp}, sink);
}

}  // namespace hueloom
