// The WebP decoder, on libwebp: still images into a frame held whole,
// animations by their first frame, composed on the canvas as libwebp's
// animation decoder composes it. libwebp decodes an image only into a
// buffer of the whole image (its incremental decoder too), so a still
// image is taken from the sink, within the memory budget with what libwebp
// keeps beside it.
#include "main/intake/decode/formats.hpp"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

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

// What libwebp keeps beside the output while it decodes one image: a
// lossless image's ARGB pixels whole, a lossy image's alpha plane (and the
// plane of its lossless coder); the rows of a lossy image are few.
std::uint64_t library_bytes(const WebPBitstreamFeatures& features) {
  const std::uint64_t pixels =
      std::uint64_t{static_cast<std::uint32_t>(features.width)} * static_cast<std::uint32_t>(features.height);
  if (features.format == 2) return 4 * pixels;
  return features.has_alpha ? 2 * pixels : 0;
}

// Where WebPDecode() writes: `size` bytes at `pixels`, rows `stride` apart.
struct OutputBuffer {
  std::uint8_t* pixels;
  int stride;
  std::size_t size;
};

// Decodes one image (a still file, or the bitstream of an animation's
// frame) as `mode` into `out`.
Expected<VP8StatusCode, IntakeError> decode_bitstream(std::span<const std::uint8_t> bytes, WEBP_CSP_MODE mode,
                                                      const OutputBuffer& out) {
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0)
    return Unexpected{format_error(ImageFormat::WebP, "library version mismatch")};
  config.output.colorspace = mode;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out.pixels;
  config.output.u.RGBA.stride = out.stride;
  config.output.u.RGBA.size = out.size;
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  return status;
}

SinkResult decode_still(std::span<const std::uint8_t> bytes, const WebPBitstreamFeatures& features, RowSink& sink) {
  const PixelLayout layout = features.has_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  HUELOOM_TRY_VOID(
      sink.start(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height), layout));
  HUELOOM_TRY(image, sink.hold_image(library_bytes(features)));
  const OutputBuffer out{image.data.data(), static_cast<int>(sink.row_bytes()), image.data.size()};
  HUELOOM_TRY(status, decode_bitstream(bytes, features.has_alpha ? MODE_RGBA : MODE_RGB, out));
  if (status != VP8_STATUS_OK) return Unexpected{webp_error(status)};
  sink.put_image(std::move(image));
  return std::monostate{};
}

struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

struct IteratorReleaser {
  void operator()(WebPIterator* iterator) const { WebPDemuxReleaseIterator(iterator); }
};

IntakeError invalid_frame_error() {
  return format_error(ImageFormat::WebP, "invalid animation frame");
}

// The canvas rows that the first frame covers, decoded as libwebp's
// animation decoder decodes them into its canvas: the frame at its offset
// in rows of the canvas's width, transparent black around it.
Expected<std::vector<std::uint8_t>, IntakeError> decode_frame_rows(const WebPIterator& frame, RowSink& sink) {
  const std::size_t row_bytes = sink.row_bytes();
  WebPBitstreamFeatures features;
  const std::span<const std::uint8_t> bitstream(frame.fragment.bytes, frame.fragment.size);
  const std::uint64_t library =
      WebPGetFeatures(bitstream.data(), bitstream.size(), &features) == VP8_STATUS_OK ? library_bytes(features) : 0;
  const std::size_t offset = static_cast<std::size_t>(frame.x_offset) * 4;
  const std::uint64_t bytes = std::uint64_t{row_bytes} * static_cast<std::uint32_t>(frame.height) + offset;
  HUELOOM_TRY_VOID(sink.charge(bytes));
  HUELOOM_TRY_VOID(sink.charge(library));
  std::vector<std::uint8_t> rows;
  HUELOOM_TRY_VOID(allocating([&] { rows.resize(bytes); }));
  const OutputBuffer out{rows.data() + offset, static_cast<int>(row_bytes), bytes - offset};
  HUELOOM_TRY(status, decode_bitstream(bitstream, MODE_RGBA, out));
  if (status != VP8_STATUS_OK) return Unexpected{invalid_frame_error()};
  return rows;
}

// The first frame of an animation on its canvas. libwebp's animation
// decoder gives it on a cleared canvas, without blending (the first frame
// is a key frame); composing it here keeps only the rows the frame covers,
// where that decoder would keep two canvases beside the output.
SinkResult decode_first_frame(std::span<const std::uint8_t> bytes, const WebPBitstreamFeatures& features,
                              RowSink& sink) {
  HUELOOM_TRY_VOID(sink.start(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height),
                              PixelLayout::Rgba8));
  const WebPData data{bytes.data(), bytes.size()};
  const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  if (!demux) return Unexpected{format_error(ImageFormat::WebP, "invalid animation")};
  WebPIterator frame;
  if (WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH) != sink.width() ||
      WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT) != sink.height() ||
      WebPDemuxGetFrame(demux.get(), 1, &frame) == 0) {
    return Unexpected{invalid_frame_error()};
  }
  const std::unique_ptr<WebPIterator, IteratorReleaser> release(&frame);
  HUELOOM_TRY(rows, decode_frame_rows(frame, sink));
  RowWriter writer(sink);
  const auto top = static_cast<std::uint32_t>(frame.y_offset), covered = static_cast<std::uint32_t>(frame.height);
  for (std::uint32_t y = 0; y < sink.height(); ++y) {
    std::uint8_t* row = writer.row();
    if (y >= top && y - top < covered) {
      std::memcpy(row, rows.data() + std::size_t{y - top} * sink.row_bytes(), sink.row_bytes());
    } else {
      std::memset(row, 0, sink.row_bytes());
    }
    writer.next();
  }
  writer.flush();
  return std::monostate{};
}

// The ICC profile of an extended file's ICCP chunk; none without one.
ColorProfile color_profile(std::span<const std::uint8_t> bytes) {
  const WebPData data{bytes.data(), bytes.size()};
  const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  if (!demux || (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) == 0) return {};
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk) == 0) return {};
  ColorProfile profile = ColorProfile::of_icc(chunk.chunk.bytes, chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
  return profile;
}

}  // namespace

// Decodes WebP data held in memory into `sink`, started from the size in
// the header before anything is decoded: a still image as a frame held
// whole, or the first frame of an animation with the canvas rows around
// it; what is held, with libwebp's own buffers, must fit the memory
// budget ("Image is too large").
SinkResult decode_webp(std::span<const std::uint8_t> bytes, RowSink& sink) {
  // The header gives the canvas size, checked before anything is decoded.
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return Unexpected{webp_error(status)};
  if (features.width <= 0 || features.height <= 0) return Unexpected{format_error(ImageFormat::WebP, "empty image")};
  if (sink.wants_profile()) sink.set_profile(color_profile(bytes));
  return features.has_animation ? decode_first_frame(bytes, features, sink) : decode_still(bytes, features, sink);
}

}  // namespace hueloom
