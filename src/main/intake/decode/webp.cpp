// The WebP decoder, on libwebp: still images straight into a frame held
// whole, animations by their first frame through the animation decoder.
// libwebp decodes a still image only into a buffer of the whole image (its
// incremental decoder too), so the frame is taken from the sink, within
// the memory budget with what libwebp keeps beside it.
#include "main/intake/decode/webp.hpp"

#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

namespace hueloom {
namespace {

// libwebp reports a status code only; these are its meanings.
const char* status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OK: return "";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "decoding suspended";
    case VP8_STATUS_USER_ABORT: return "decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
  }
  return "unknown error";
}

IntakeError webp_error(VP8StatusCode status) {
  if (status == VP8_STATUS_OUT_OF_MEMORY) return insufficient_memory_error();
  return format_error(ImageFormat::WebP, status_text(status));
}

// What libwebp keeps beside the output while it decodes a still image: a
// lossless image's ARGB pixels whole, a lossy image's alpha plane (and the
// plane of its lossless coder); the rows of a lossy image are few.
std::uint64_t still_library_bytes(const WebPBitstreamFeatures& features) {
  const std::uint64_t pixels =
      std::uint64_t{static_cast<std::uint32_t>(features.width)} * static_cast<std::uint32_t>(features.height);
  if (features.format == 2) return 4 * pixels;
  return features.has_alpha ? 2 * pixels : 0;
}

SinkResult decode_still(std::span<const std::uint8_t> bytes, const WebPBitstreamFeatures& features, RowSink& sink) {
  const PixelLayout layout = features.has_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  HUELOOM_TRY_VOID(
      sink.start(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height), layout));
  HUELOOM_TRY(image, sink.hold_image(still_library_bytes(features)));
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0)
    return Unexpected{format_error(ImageFormat::WebP, "library version mismatch")};
  config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.data.data();
  config.output.u.RGBA.stride = static_cast<int>(std::size_t{image.width} * channel_count(layout));
  config.output.u.RGBA.size = image.data.size();
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return Unexpected{webp_error(status)};
  sink.put_image(std::move(image));
  return std::monostate{};
}

struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The first frame of an animation, composited onto the canvas by libwebp,
// which keeps two canvases of its own (the frame it composes and the one
// before it).
SinkResult decode_first_frame(std::span<const std::uint8_t> bytes, const WebPBitstreamFeatures& features,
                              RowSink& sink) {
  HUELOOM_TRY_VOID(sink.start(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height),
                              PixelLayout::Rgba8));
  const std::uint64_t canvas_bytes = std::uint64_t{sink.row_bytes()} * sink.height();
  HUELOOM_TRY(image, sink.hold_image(2 * canvas_bytes));
  WebPAnimDecoderOptions options;
  if (WebPAnimDecoderOptionsInit(&options) == 0)
    return Unexpected{format_error(ImageFormat::WebP, "library version mismatch")};
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
  if (!decoder) return Unexpected{format_error(ImageFormat::WebP, "invalid animation")};
  WebPAnimInfo info;
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (WebPAnimDecoderGetInfo(decoder.get(), &info) == 0 || info.canvas_width != image.width ||
      info.canvas_height != image.height || WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) == 0) {
    return Unexpected{format_error(ImageFormat::WebP, "invalid animation frame")};
  }
  std::memcpy(image.data.data(), canvas, image.data.size());
  sink.put_image(std::move(image));
  return std::monostate{};
}

}  // namespace

SinkResult decode_webp(std::span<const std::uint8_t> bytes, RowSink& sink) {
  // The header gives the canvas size, checked before anything is decoded.
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return Unexpected{webp_error(status)};
  if (features.width <= 0 || features.height <= 0) return Unexpected{format_error(ImageFormat::WebP, "empty image")};
  return features.has_animation ? decode_first_frame(bytes, features, sink) : decode_still(bytes, features, sink);
}

Expected<DecodedImage, IntakeError> decode_webp(std::span<const std::uint8_t> bytes) {
  return decode_whole([&](RowSink& sink) { return decode_webp(bytes, sink); });
}

}  // namespace hueloom
