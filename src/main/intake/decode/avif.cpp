// The Avif decoder, on libavif (with the AV1 decoder it was built with):
// the first frame, converted from YUV to 8-bit RGB or RGBA by libavif a
// strip of rows at a time, straight into the sink.
#include "main/intake/decode/formats.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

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

// The rows libavif converts at a time: small enough to stay in the cache,
// many enough that the rows converted twice at their edges cost little.
constexpr std::uint32_t strip_rows = 32;
// The rows above and below a strip that libavif converts with it, so that
// the strip's chroma is upsampled from the same neighbouring rows as in
// the whole frame (bilinear 4:2:0 upsampling reads the next chroma row on
// each side); kept even, so that the strip keeps the frame's chroma phase.
constexpr std::uint32_t strip_margin = 2;

// What libavif holds while it decodes: the frame's planes, at the chroma
// format and depth the container declares (the AV1 decoder's own picture,
// whose planes libavif hands on without copying them), the decoder's own
// state of the frame (measured at under half a byte a pixel), and a strip
// of converted rows.
std::uint64_t library_bytes(const avifImage* declared, bool alpha) {
  const std::uint64_t width = declared->width, height = declared->height;
  std::uint64_t samples = width * height * (alpha ? 2 : 1);
  if (declared->yuvFormat == AVIF_PIXEL_FORMAT_YUV444) samples += 2 * width * height;
  if (declared->yuvFormat == AVIF_PIXEL_FORMAT_YUV422) samples += 2 * ((width + 1) / 2) * height;
  if (declared->yuvFormat == AVIF_PIXEL_FORMAT_YUV420) samples += 2 * ((width + 1) / 2) * ((height + 1) / 2);
  const std::uint64_t sample = declared->depth > 8 ? 2 : 1;
  const std::uint64_t strip = width * (strip_rows + 2 * strip_margin) * (alpha ? 4 : 3);
  return samples * sample + width * height / 2 + strip;
}

// Converts the rows of `frame` to 8-bit RGB or RGBA a strip at a time, with
// libavif's own conversion on a view of each strip's rows and the margin
// around it (the same matrix, range, depth scaling, chroma upsampling and
// alpha handling as for the whole frame), and hands the strip's rows to
// the sink.
SinkResult convert_rows(const avifImage* frame, bool alpha, RowSink& sink) {
  const std::size_t row = sink.row_bytes();
  const std::uint32_t height = frame->height;
  const bool chroma_rows_halved = frame->yuvFormat == AVIF_PIXEL_FORMAT_YUV420;
  const std::uint32_t margin = chroma_rows_halved ? strip_margin : 0;
  std::vector<std::uint8_t> scratch;
  HUELOOM_TRY_VOID(allocating([&] { scratch.resize(row * (strip_rows + 2 * margin)); }));
  RowWriter writer(sink);
  for (std::uint32_t top = 0; top < height; top += strip_rows) {
    const std::uint32_t bottom = std::min(height, top + strip_rows);
    const std::uint32_t first = top >= margin ? top - margin : 0, last = std::min(height, bottom + margin);
    avifImage view = *frame;  // the frame's planes, never freed through the view
    view.height = last - first;
    for (int plane = 0; plane < AVIF_PLANE_COUNT_YUV; ++plane) {
      if (view.yuvPlanes[plane] == nullptr) continue;
      const std::uint32_t plane_row = plane == AVIF_CHAN_Y || !chroma_rows_halved ? first : first / 2;
      view.yuvPlanes[plane] += std::size_t{plane_row} * view.yuvRowBytes[plane];
    }
    if (view.alphaPlane != nullptr) view.alphaPlane += std::size_t{first} * view.alphaRowBytes;
    avifRGBImage rgb;
    avif().avifRGBImageSetDefaults(&rgb, &view);
    rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.depth = 8;
    rgb.pixels = scratch.data();
    rgb.rowBytes = static_cast<std::uint32_t>(row);
    if (const avifResult r = avif().avifImageYUVToRGB(&view, &rgb); r != AVIF_RESULT_OK) {
      return Unexpected{avif_error(r)};
    }
    for (std::uint32_t y = top; y < bottom; ++y) {
      std::memcpy(writer.row(), scratch.data() + std::size_t{y - first} * row, row);
      writer.next();
    }
  }
  writer.flush();
  return std::monostate{};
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
// whole by libavif, within the memory budget, and converted a strip at a
// time into the sink.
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
  decoder->maxThreads = static_cast<int>(sink.limits().decode_threads());
  decoder->imageCountLimit = max_frames;
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  if (const avifResult r = avif().avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size());
      r != AVIF_RESULT_OK) {
    return Unexpected{avif_error(r)};
  }
  // 1. The container: the declared size starts the sink, and what libavif
  // will hold is charged, before any frame is decoded. From here on the
  // AV1 decoder refuses frames of more pixels than declared, and libavif
  // scales a frame to the declared size.
  if (const avifResult r = avif().avifDecoderParse(decoder.get()); r != AVIF_RESULT_OK) {
    return Unexpected{avif_error(r)};
  }
  const avifImage* declared = decoder->image;
  const bool alpha = decoder->alphaPresent != 0;
  const PixelLayout layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  if (sink.wants_profile()) sink.set_profile(color_profile(declared));
  const std::uint32_t declared_width = declared->width, declared_height = declared->height;
  HUELOOM_TRY_VOID(sink.start(declared_width, declared_height, layout));
  HUELOOM_TRY_VOID(sink.charge(library_bytes(declared, alpha)));
  decoder->imageSizeLimit = std::max(1u, declared->width * declared->height);  // 0 is reserved

  // 2. The first frame, then its conversion into the sink.
  if (const avifResult r = avif().avifDecoderNextImage(decoder.get()); r != AVIF_RESULT_OK) {
    return Unexpected{avif_error(r)};
  }
  const avifImage* frame = decoder->image;
  if (frame->width != declared_width || frame->height != declared_height) {
    return Unexpected{format_error(ImageFormat::Avif, "frame size differs from the declared size")};
  }
  return convert_rows(frame, alpha, sink);
}

}  // namespace hueloom
