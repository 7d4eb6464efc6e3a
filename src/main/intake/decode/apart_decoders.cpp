// The decoders of the formats decoded in a child process, whose libraries
// (libheif, libavif, libjxl, librsvg) are loaded at run time, there.
#include "main/intake/decode/formats.hpp"

namespace hueloom {

SinkResult decode_heif(std::span<const std::uint8_t> bytes, RowSink& sink);
SinkResult decode_avif(std::span<const std::uint8_t> bytes, RowSink& sink);
SinkResult decode_jxl(std::span<const std::uint8_t> bytes, RowSink& sink);
SinkResult decode_svg(std::span<const std::uint8_t> bytes, RowSink& sink);
SinkResult load_heif_library();
SinkResult load_avif_library();
SinkResult load_jxl_library();
SinkResult load_svg_libraries();

SinkResult decode_apart_format(std::span<const std::uint8_t> bytes, ImageFormat format, RowSink& sink) {
  switch (format) {
    case ImageFormat::Heif: return decode_heif(bytes, sink);
    case ImageFormat::Avif: return decode_avif(bytes, sink);
    case ImageFormat::Jxl: return decode_jxl(bytes, sink);
    case ImageFormat::Svg: return decode_svg(bytes, sink);
    default: break;
  }
  // The tool's own formats, which decode_into() does not send here.
  return decode_own_format(bytes, format, sink);
}

SinkResult load_decoder_library(ImageFormat format) {
  switch (format) {
    case ImageFormat::Heif: return load_heif_library();
    case ImageFormat::Avif: return load_avif_library();
    case ImageFormat::Jxl: return load_jxl_library();
    case ImageFormat::Svg: return load_svg_libraries();
    default: return std::monostate{};
  }
}

}  // namespace hueloom
