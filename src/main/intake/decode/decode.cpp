// Choosing the decoder for a format.
#include "main/intake/decode/decode.hpp"

#include "main/intake/decode/avif.hpp"
#include "main/intake/decode/bmp.hpp"
#include "main/intake/decode/dds.hpp"
#include "main/intake/decode/farbfeld.hpp"
#include "main/intake/decode/gif.hpp"
#include "main/intake/decode/hdr.hpp"
#include "main/intake/decode/heif.hpp"
#include "main/intake/decode/ico.hpp"
#include "main/intake/decode/jpeg.hpp"
#include "main/intake/decode/jxl.hpp"
#include "main/intake/decode/png.hpp"
#include "main/intake/decode/pnm.hpp"
#include "main/intake/decode/svg.hpp"
#include "main/intake/decode/tga.hpp"
#include "main/intake/decode/tiff.hpp"
#include "main/intake/decode/webp.hpp"
#include "main/intake/image/image.hpp"

namespace hueloom {

Expected<DecodedImage, IntakeError> decode_image(std::span<const std::uint8_t> bytes, ImageFormat format,
                                                 const SizeCheck& check) {
  switch (format) {
    case ImageFormat::Png: return decode_png(bytes, check);
    case ImageFormat::Jpeg: return decode_jpeg(bytes);
    case ImageFormat::Gif: return decode_gif(bytes);
    case ImageFormat::WebP: return decode_webp(bytes);
    case ImageFormat::Tiff: return decode_tiff(bytes, check);
    case ImageFormat::Tga: return decode_tga(bytes);
    case ImageFormat::Dds: return decode_dds(bytes);
    case ImageFormat::Bmp: return decode_bmp(bytes);
    case ImageFormat::Ico: return decode_ico(bytes);
    case ImageFormat::Hdr: return decode_hdr(bytes);
    case ImageFormat::Pnm: return decode_pnm(bytes);
    case ImageFormat::Farbfeld: return decode_farbfeld(bytes);
    case ImageFormat::Heif: return decode_heif(bytes);
    case ImageFormat::Avif: return decode_avif(bytes);
    case ImageFormat::Jxl: return decode_jxl(bytes);
    case ImageFormat::Svg: return decode_svg(bytes);
  }
  return Unexpected{format_error(format, "unknown format")};
}

}  // namespace hueloom
