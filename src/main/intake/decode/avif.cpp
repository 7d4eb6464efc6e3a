// The Avif decoder, on libavif (with the AV1 decoder it was built with):
// the first frame, converted from YUV to 8-bit RGB or RGBA by libavif.
#include "main/intake/decode/avif.hpp"

#include <memory>

#include "main/intake/decode/avif_library.hpp"

namespace hueloom {
namespace {

struct DecoderDeleter {
  void operator()(avifDecoder* decoder) const { avif().avifDecoderDestroy(decoder); }
};

IntakeError avif_error(avifResult result) {
  if (result == AVIF_RESULT_OUT_OF_MEMORY) return insufficient_memory_error();
  return format_error(ImageFormat::Avif, avif().avifResultToString(result));
}

}  // namespace

Expected<DecodedImage, IntakeError> decode_avif(std::span<const std::uint8_t> bytes) {
  HUELOOM_TRY_VOID(load_format_library<AvifLibrary>());
  std::unique_ptr<avifDecoder, DecoderDeleter> decoder(avif().avifDecoderCreate());
  if (!decoder) return Unexpected{insufficient_memory_error()};
  // libavif refuses containers, and the AV1 decoder frames, of more pixels
  // than this before allocating them: above every size the decode bound
  // passes, so that the bound (checked below, after the container) gives
  // its own error; it still caps a frame whose AV1 data declares a size
  // other than the container's.
  decoder->imageSizeLimit = static_cast<std::uint32_t>(max_decoded_bytes / 2);
  decoder->maxThreads = 1;
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  if (const avifResult r = avif().avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size());
      r != AVIF_RESULT_OK) {
    return Unexpected{avif_error(r)};
  }
  // 1. The container: the declared size is checked before any frame is
  // decoded.
  if (const avifResult r = avif().avifDecoderParse(decoder.get()); r != AVIF_RESULT_OK) {
    return Unexpected{avif_error(r)};
  }
  const avifImage* declared = decoder->image;
  const bool alpha = decoder->alphaPresent != 0;
  const PixelLayout layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  HUELOOM_TRY_VOID(checked_image_bytes(declared->width, declared->height, layout));

  // 2. The first frame, then its conversion into the image buffer.
  if (const avifResult r = avif().avifDecoderNextImage(decoder.get()); r != AVIF_RESULT_OK) {
    return Unexpected{avif_error(r)};
  }
  avifImage* frame = decoder->image;
  HUELOOM_TRY(image, allocate_image(frame->width, frame->height, layout));
  avifRGBImage rgb;
  avif().avifRGBImageSetDefaults(&rgb, frame);
  rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  rgb.depth = 8;
  rgb.pixels = image.data.data();
  rgb.rowBytes = static_cast<std::uint32_t>(std::size_t{image.width} * static_cast<std::size_t>(channel_count(layout)));
  if (const avifResult r = avif().avifImageYUVToRGB(frame, &rgb); r != AVIF_RESULT_OK) return Unexpected{avif_error(r)};
  return image;
}

}  // namespace hueloom
