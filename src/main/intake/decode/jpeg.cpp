// The Jpeg decoder, on libjpeg-turbo: the whole image into one buffer.
#include "main/intake/decode/jpeg.hpp"

#include <vector>

#include "main/intake/decode/jpeg_reader.hpp"

namespace hueloom {

Expected<DecodedImage, IntakeError> decode_jpeg(std::span<const std::uint8_t> bytes) {
  JpegReader r;
  // The buffer is allocated once libjpeg has accepted the data.
  HUELOOM_TRY(layout, jpeg_begin(r, bytes));
  HUELOOM_TRY(image, allocate_image(r.info.output_width, r.info.output_height, layout));
  std::vector<std::uint8_t> cmyk_row(jpeg_outputs_cmyk(r) ? std::size_t{image.width} * 4 : 0);
  if (!jpeg_read_rows(r, layout, image.data.data(), image.height, cmyk_row.empty() ? nullptr : cmyk_row.data()) ||
      !jpeg_finish(r)) {
    return Unexpected{jpeg_error(r)};
  }
  return image;
}

}  // namespace hueloom
