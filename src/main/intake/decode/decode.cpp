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
  if (!decoded) return Unexpected{std::move(decoded).error()};
  HUELOOM_TRY_VOID(sink.start(decoded->width, decoded->height, decoded->layout));
  sink.put_image(std::move(*decoded));
  return std::monostate{};
}

/// The sink's own size check, for a decoder that takes a SizeCheck.
SizeCheck check_of(const RowSink& sink) {
  return [&sink](std::uint32_t width, std::uint32_t height) -> std::optional<IntakeError> {
    SinkResult checked = sink.check_size(width, height);
    if (checked) return std::nullopt;
    return std::move(checked).error();
  };
}

}  // namespace

SinkResult decode_into(std::span<const std::uint8_t> bytes, ImageFormat format, RowSink& sink) {
  switch (format) {
    case ImageFormat::Png: return decode_png(bytes, sink);
    case ImageFormat::Jpeg: return decode_jpeg(bytes, sink);
    case ImageFormat::Gif: return put_whole(decode_gif(bytes), sink);
    case ImageFormat::WebP: return put_whole(decode_webp(bytes), sink);
    case ImageFormat::Tiff: return put_whole(decode_tiff(bytes, check_of(sink)), sink);
    case ImageFormat::Tga: return put_whole(decode_tga(bytes), sink);
    case ImageFormat::Dds: return decode_dds(bytes, sink);
    case ImageFormat::Bmp: return put_whole(decode_bmp(bytes), sink);
    case ImageFormat::Ico: return decode_ico(bytes, sink);
    case ImageFormat::Hdr: return put_whole(decode_hdr(bytes), sink);
    case ImageFormat::Pnm: return put_whole(decode_pnm(bytes), sink);
    case ImageFormat::Farbfeld: return put_whole(decode_farbfeld(bytes), sink);
    case ImageFormat::Heif: return decode_heif(bytes, sink);
    case ImageFormat::Avif: return decode_avif(bytes, sink);
    case ImageFormat::Jxl: return decode_jxl(bytes, sink);
    case ImageFormat::Svg: return decode_svg(bytes, sink);
  }
  return Unexpected{format_error(format, "unknown format")};
}

Expected<DecodedImage, IntakeError> decode_image(std::span<const std::uint8_t> bytes, ImageFormat format,
                                                 const SizeCheck& check) {
  return decode_whole([&](RowSink& sink) { return decode_into(bytes, format, sink); }, check);
}

}  // namespace hueloom
