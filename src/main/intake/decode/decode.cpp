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

namespace {

/// A decoder's whole image handed to `sink`.
SinkResult put_whole(Expected<DecodedImage, IntakeError> decoded, RowSink& sink) {
  // A failed decode returns here with the sink untouched: neither started nor handed a pixel.
  if (!decoded) return Unexpected{std::move(decoded).error()};
  // The size and layout come from the finished image, so a sink that refuses them does so after
  // the decoding work is spent; the image is then dropped with `decoded`.
  HUELOOM_TRY_VOID(sink.start(decoded->width, decoded->height, decoded->layout));
  // The move comes last because start() above still reads the image's fields.
  sink.put_image(std::move(*decoded));
  return std::monostate{};
}

}  // namespace

// The calls differ by overload: with `bytes` alone a decoder returns a whole image, which
// put_whole() passes on, while with `sink` too it drives the sink itself. Either way the caller
// sees the same SinkResult.
SinkResult decode_into(std::span<const std::uint8_t> bytes, ImageFormat format, RowSink& sink) {
  // There is no default case, so a compiler that checks switches over enums can point out a format
  // added without a decoder.
  switch (format) {
    case ImageFormat::Png: return decode_png(bytes, sink);
    case ImageFormat::Jpeg: return put_whole(decode_jpeg(bytes), sink);
    case ImageFormat::Gif: return decode_gif(bytes, sink);
    case ImageFormat::WebP: return decode_webp(bytes, sink);
    case ImageFormat::Tiff: return decode_tiff(bytes, sink);
    case ImageFormat::Tga: return decode_tga(bytes, sink);
    case ImageFormat::Dds: return put_whole(decode_dds(bytes), sink);
    case ImageFormat::Bmp: return decode_bmp(bytes, sink);
    case ImageFormat::Ico: return put_whole(decode_ico(bytes), sink);
    case ImageFormat::Hdr: return decode_hdr(bytes, sink);
    case ImageFormat::Pnm: return decode_pnm(bytes, sink);
    case ImageFormat::Farbfeld: return decode_farbfeld(bytes, sink);
    case ImageFormat::Heif: return put_whole(decode_heif(bytes), sink);
    case ImageFormat::Avif: return put_whole(decode_avif(bytes), sink);
    case ImageFormat::Jxl: return put_whole(decode_jxl(bytes), sink);
    case ImageFormat::Svg: return put_whole(decode_svg(bytes), sink);
  }
  // Reached when `format` holds a value that none of the cases names, such as an integer cast to
  // the enum.
  return Unexpected{format_error(format, "unknown format")};
}

Expected<DecodedImage, IntakeError> decode_image(std::span<const std::uint8_t> bytes, ImageFormat format,
                                                 const SizeCheck& check) {
  // Going through decode_into() keeps one choice of decoder for both entry points. The lambda
  // borrows `bytes` and `format` by reference, so it must not be kept beyond this call.
  return decode_whole([&](RowSink& sink) { return decode_into(bytes, format, sink); }, check);
}

}  // namespace hueloom
