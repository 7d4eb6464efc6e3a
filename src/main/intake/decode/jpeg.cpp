// The Jpeg decoder, on libjpeg-turbo: rows into a row sink, a batch at a
// time.
#include "main/intake/decode/jpeg.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "main/intake/decode/jpeg_reader.hpp"

namespace hueloom {

SinkResult decode_jpeg(std::span<const std::uint8_t> bytes, RowSink& sink) {
  JpegReader r;
  if (!jpeg_read_header(r, bytes)) return Unexpected{jpeg_error(r)};
  const PixelLayout layout = jpeg_choose_output(r);
  // The size is checked before libjpeg allocates or reads any scan. The
  // coefficients of data in several scans are held whole, as a frame is.
  if (jpeg_coefficient_bytes(r) > memory_budget) return Unexpected{too_large_error()};
  HUELOOM_TRY_VOID(sink.start(r.info.image_width, r.info.image_height, layout));
  if (!jpeg_start(r)) return Unexpected{jpeg_error(r)};
  std::vector<std::uint8_t> cmyk_row;
  try {
    cmyk_row.resize(jpeg_outputs_cmyk(r) ? std::size_t{r.info.output_width} * 4 : 0);
  } catch (const std::bad_alloc&) {
    return Unexpected{insufficient_memory_error()};
  }
  while (r.info.output_scanline < r.info.output_height) {
    const std::uint32_t rows = std::min(sink.batch_rows(), r.info.output_height - r.info.output_scanline);
    if (!jpeg_read_rows(r, layout, sink.room(), rows, cmyk_row.empty() ? nullptr : cmyk_row.data())) {
      return Unexpected{jpeg_error(r)};
    }
    sink.put(rows);
  }
  if (!jpeg_finish(r)) return Unexpected{jpeg_error(r)};
  return std::monostate{};
}

Expected<DecodedImage, IntakeError> decode_jpeg(std::span<const std::uint8_t> bytes) {
  return decode_whole([&](RowSink& sink) { return decode_jpeg(bytes, sink); });
}

}  // namespace hueloom
