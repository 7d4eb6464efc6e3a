// The WebP decoder, on libwebp: still images straight into the image
// buffer, animations by their first frame through the animation decoder.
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

Expected<DecodedImage, IntakeError> decode_still(std::span<const std::uint8_t> bytes,
                                                 const WebPBitstreamFeatures& features) {
  const PixelLayout layout = features.has_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  HUELOOM_TRY(image, allocate_image(static_cast<std::uint32_t>(features.width),
                                    static_cast<std::uint32_t>(features.height), layout));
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
  return image;
}

struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The first frame of an animation, composited onto the canvas by libwebp.
Expected<DecodedImage, IntakeError> decode_first_frame(std::span<const std::uint8_t> bytes,
                                                       const WebPBitstreamFeatures& features) {
  HUELOOM_TRY(image, allocate_image(static_cast<std::uint32_t>(features.width),
                                    static_cast<std::uint32_t>(features.height), PixelLayout::Rgba8));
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
  return image;
}

}  // namespace

Expected<DecodedImage, IntakeError> decode_webp(std::span<const std::uint8_t> bytes) {
  // The header gives the canvas size, checked before anything is decoded.
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return Unexpected{webp_error(status)};
  if (features.width <= 0 || features.height <= 0) return Unexpected{format_error(ImageFormat::WebP, "empty image")};
  return features.has_animation ? decode_first_frame(bytes, features) : decode_still(bytes, features);
}

}  // namespace hueloom
