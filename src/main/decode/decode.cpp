// Choosing the decoder for a format.
#include "main/decode/bmp.hpp"
#include "main/decode/dds.hpp"
#include "main/decode/farbfeld.hpp"
#include "main/decode/gif.hpp"
#include "main/decode/hdr.hpp"
#include "main/decode/ico.hpp"
#include "main/decode/jpeg.hpp"
#include "main/decode/png.hpp"
#include "main/decode/pnm.hpp"
#include "main/decode/tga.hpp"
#include "main/decode/tiff.hpp"
#include "main/decode/webp.hpp"
#include "main/image.hpp"

namespace hueloom {

// Hands `bytes` to the decoder of `format` and returns its image or error unchanged. The bytes are
// not examined here, so the caller must already have settled the format; no other decoder is tried
// when the chosen one fails.
Expected<DecodedImage, IntakeError> decode_image(std::span<const std::uint8_t> bytes, ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return decode_png(bytes);
    case ImageFormat::Jpeg: return decode_jpeg(bytes);
    case ImageFormat::Gif: return decode_gif(bytes);
    case ImageFormat::WebP: return decode_webp(bytes);
    case ImageFormat::Tiff: return decode_tiff(bytes);
    case ImageFormat::Tga: return decode_tga(bytes);
    case ImageFormat::Dds: return decode_dds(bytes);
    case ImageFormat::Bmp: return decode_bmp(bytes);
    case ImageFormat::Ico: return decode_ico(bytes);
    case ImageFormat::Hdr: return decode_hdr(bytes);
    case ImageFormat::Pnm: return decode_pnm(bytes);
    case ImageFormat::Farbfeld: return decode_farbfeld(bytes);
  }
  // The switch has no default label, so a compiler that checks switches over enums can report an
  // enumerator left out; only a value that matches no case gets here.
  return Unexpected{format_error(format, "unknown format")};
}

}  // namespace hueloom
