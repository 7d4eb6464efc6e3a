// The Avif decoder, on libavif (with the AV1 decoder it was built with):
// the first frame, converted from YUV to 8-bit RGB or RGBA by libavif.
#include "main/intake/decode/formats.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <avif/avif.h>

#include "main/intake/decode/format_library.hpp"
#include "main/intake/decode/iso_items.hpp"

// libavif's functions, loaded on the first AVIF input.
/// The libavif functions the Avif decoder calls.
#define HUELOOM_AVIF_FUNCTIONS(X) \
  X(avifDecoderCreate)            \
  X(avifDecoderDestroy)           \
  X(avifDecoderSetIOMemory)       \
  X(avifDecoderParse)             \
  X(avifDecoderNextImage)         \
  X(avifRGBImageSetDefaults)      \
  X(avifImageYUVToRGB)            \
  X(avifResultToString)

namespace hueloom {

/// libavif's table (AvifLibrary) and avif().
HUELOOM_FORMAT_LIBRARY(AvifLibrary, avif, "libavif.so.15", HUELOOM_AVIF_FUNCTIONS)

namespace {

// libavif opens one AV1 decoder (about 400 KB) a grid tile, all at once.
constexpr std::uint32_t max_tiles = 256;
// The frames of a sequence libavif reads the sample table of; only the
// first is decoded.
constexpr std::uint32_t max_frames = 1000;

struct DecoderDeleter {
  void operator()(avifDecoder* decoder) const { avif().avifDecoderDestroy(decoder); }
};

IntakeError avif_error(avifResult result) {
  if (result == AVIF_RESULT_OUT_OF_MEMORY) return insufficient_memory_error();
  return format_error(ImageFormat::Avif, avif().avifResultToString(result));
}

// What libavif holds beside the frame: the decoded YUV planes (counted at
// 4:4:4, the most a chroma format takes) and the alpha plane, and about a
// byte a pixel of the AV1 decoder's own.
std::uint64_t library_bytes(const avifImage* declared, bool alpha) {
  const std::uint64_t pixels = std::uint64_t{declared->width} * declared->height;
  const std::uint64_t sample = declared->depth > 8 ? 2 : 1;
  return pixels * ((alpha ? 4 : 3) * sample + 1);
}

/// A code point as one byte.
std::uint8_t code_point(unsigned value) {
  return static_cast<std::uint8_t>(std::min(value, 255u));
}

// The ICC profile of the container, or its code points (unspecified when
// it has none).
ColorProfile color_profile(const avifImage* declared) {
  if (declared->icc.size > 0) return ColorProfile::of_icc(declared->icc.data, declared->icc.size);
  return ColorProfile::of_cicp(Cicp{code_point(declared->colorPrimaries), code_point(declared->transferCharacteristics),
                                    code_point(declared->matrixCoefficients)});
}

}  // namespace

// Decodes AVIF data held in memory into `sink`, started with the size in
// the container before any frame is decoded: the first frame is decoded
// whole, into a held image, within the memory budget with libavif's
// planes.
SinkResult load_avif_library() {
  HUELOOM_TRY_VOID(load_format_library<AvifLibrary>());
  return std::monostate{};
}

SinkResult decode_avif(std::span<const std::uint8_t> bytes, RowSink& sink) {
  HUELOOM_TRY_VOID(load_avif_library());
  if (const std::optional<IsoItems> items = scan_iso_items(bytes)) {
    if (auto refused = check_iso_items(*items, "Avif", max_tiles, sink.limits().max_pixels)) {
      return Unexpected{*refused};
    }
  }
  std::unique_ptr<avifDecoder, DecoderDeleter> decoder(avif().avifDecoderCreate());
  if (!decoder) return Unexpected{insufficient_memory_error()};
  // libavif refuses containers of more pixels than this: above every size
  // the pixel bound passes (up to the most libavif allows), so that the
  // bound (checked below, after the container) gives its own error.
  decoder->imageSizeLimit = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(sink.limits().max_pixels + 1, 1, AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
  decoder->maxThreads = 1;
  decoder->imageCountLimit = max_frames;
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  if (const avifResult r = avif().avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size());
      r != AVIF_RESULT_OK) {
    return Unexpected{avif_error(r)};
  }
  // 1. The container: the declared size starts the sink, and the frame is
  // held within the budget, before any frame is decoded. From here on the
  // AV1 decoder refuses frames of more pixels than declared, and libavif
  // scales a frame to the declared size.
  if (const avifResult r = avif().avifDecoderParse(decoder.get()); r != AVIF_RESULT_OK) {
    return Unexpected{avif_error(r)};
  }
  const avifImage* declared = decoder->image;
  const bool alpha = decoder->alphaPresent != 0;
  const PixelLayout layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  if (sink.wants_profile()) sink.set_profile(color_profile(declared));
  HUELOOM_TRY_VOID(sink.start(declared->width, declared->height, layout));
  HUELOOM_TRY(image, sink.hold_image(library_bytes(declared, alpha)));
  decoder->imageSizeLimit = std::max(1u, declared->width * declared->height);  // 0 is reserved

  // 2. The first frame, then its conversion into the held image.
  if (const avifResult r = avif().avifDecoderNextImage(decoder.get()); r != AVIF_RESULT_OK) {
    return Unexpected{avif_error(r)};
  }
  avifImage* frame = decoder->image;
  if (frame->width != image.width || frame->height != image.height) {
    return Unexpected{format_error(ImageFormat::Avif, "frame size differs from the declared size")};
  }
  avifRGBImage rgb;
  avif().avifRGBImageSetDefaults(&rgb, frame);
  rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  rgb.depth = 8;
  rgb.pixels = image.data.data();
  rgb.rowBytes = static_cast<std::uint32_t>(std::size_t{image.width} * static_cast<std::size_t>(channel_count(layout)));
  if (const avifResult r = avif().avifImageYUVToRGB(frame, &rgb); r != AVIF_RESULT_OK) return Unexpected{avif_error(r)};
  decoder.reset();
  sink.put_image(std::move(image));
  return std::monostate{};
}

}  // namespace hueloom
