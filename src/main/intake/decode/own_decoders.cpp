// The tool's own decoders, and the libraries they call (libpng, libjpeg,
// giflib, libwebp, libtiff, libsquish): in a file of their own, which the
// decoder program does without (it links a stand-in that refuses), so
// that none of those libraries is loaded into it.
#include "main/intake/decode/formats.hpp"

namespace hueloom {

// The decoders, one file each.
SinkResult decode_png(std::span<const std::uint8_t> bytes, RowSink& sink);
SinkResult decode_jpeg(std::span<const std::uint8_t> bytes, RowSink& sink);
SinkResult decode_gif(std::span<const std::uint8_t> bytes, RowSink& sink);
SinkResult decode_webp(std::span<const std::uint8_t> bytes, RowSink& sink);
SinkResult decode_tiff(std::span<const std::uint8_t> bytes, RowSink& sink);
SinkResult decode_tga(std::span<const std::uint8_t> bytes, RowSink& sink);
SinkResult decode_dds(std::span<const std::uint8_t> bytes, RowSink& sink);
SinkResult decode_bmp(std::span<const std::uint8_t> bytes, RowSink& sink);
SinkResult decode_ico(std::span<const std::uint8_t> bytes, RowSink& sink);
SinkResult decode_hdr(std::span<const std::uint8_t> bytes, RowSink& sink);
SinkResult decode_pnm(std::span<const std::uint8_t> bytes, RowSink& sink);
SinkResult decode_farbfeld(std::span<const std::uint8_t> bytes, RowSink& sink);

SinkResult decode_own_format(std::span<const std::uint8_t> bytes, ImageFormat format, RowSink& sink) {
  switch (format) {
    case ImageFormat::Png: return decode_png(bytes, sink);
    case ImageFormat::Jpeg: return decode_jpeg(bytes, sink);
    case ImageFormat::Gif: return decode_gif(bytes, sink);
    case ImageFormat::WebP: return decode_webp(bytes, sink);
    case ImageFormat::Tiff: return decode_tiff(bytes, sink);
    case ImageFormat::Tga: return decode_tga(bytes, sink);
    case ImageFormat::Dds: return decode_dds(bytes, sink);
    case ImageFormat::Bmp: return decode_bmp(bytes, sink);
    case ImageFormat::Ico: return decode_ico(bytes, sink);
    case ImageFormat::Hdr: return decode_hdr(bytes, sink);
    case ImageFormat::Pnm: return decode_pnm(bytes, sink);
    case ImageFormat::Farbfeld: return decode_farbfeld(bytes, sink);
    case ImageFormat::Heif:
    case ImageFormat::Avif:
    case ImageFormat::Jxl:
    case ImageFormat::Svg: return decode_apart_format(bytes, format, sink);
  }
  // Every format has its case above (-Wswitch tells a new one that has none).
  return Unexpected{format_error(format, "no decoder")};
}

}  // namespace hueloom
