// The farbfeld decoder: "farbfeld", big-endian 32-bit width and height, then
// 16-bit big-endian RGBA samples, row by row. Too small a format for a
// library; the decoder checks the size before it starts the sink.
#include "main/intake/decode/formats.hpp"

#include <cstring>

#include "main/intake/decode/byte_order.hpp"

namespace hueloom {

namespace {

constexpr std::size_t farbfeld_header_bytes = 16;

// `bytes` big-endian 16-bit samples from `in` to `out`, in host order.
void copy_samples(const std::uint8_t* in, std::size_t bytes, std::uint8_t* out) {
  for (std::size_t i = 0; i < bytes; i += 2) {
    const std::uint16_t sample = read_be16(in + i);
    std::memcpy(out + i, &sample, 2);
  }
}

}  // namespace

// Decodes Farbfeld data held in memory into `sink`, row by row, started
// once the data has been checked to be as long as the header says.
SinkResult decode_farbfeld(std::span<const std::uint8_t> bytes, RowSink& sink) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), "farbfeld", 8) != 0) {
    return Unexpected{format_error(ImageFormat::Farbfeld, "missing \"farbfeld\" signature")};
  }
  if (bytes.size() < farbfeld_header_bytes)
    return Unexpected{format_error(ImageFormat::Farbfeld, "header is truncated")};
  const std::uint32_t width = read_be32(bytes.data() + 8);
  const std::uint32_t height = read_be32(bytes.data() + 12);
  HUELOOM_TRY(needed, sink.limits().image_bytes(width, height, PixelLayout::Rgba16));
  if (bytes.size() - farbfeld_header_bytes < needed) {
    return Unexpected{format_error(ImageFormat::Farbfeld, "pixel data is truncated")};
  }
  HUELOOM_TRY_VOID(sink.start(width, height, PixelLayout::Rgba16));
  RowWriter writer(sink);
  const std::size_t row_bytes = sink.row_bytes();
  for (std::uint32_t y = 0; y < height; ++y) {
    copy_samples(bytes.data() + farbfeld_header_bytes + std::size_t{y} * row_bytes, row_bytes, writer.row());
    writer.next();
  }
  writer.flush();
  return std::monostate{};
}

}  // namespace hueloom
