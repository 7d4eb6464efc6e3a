// The Jxl decoder, on libjxl: the first frame (composited onto the canvas,
// with the stored orientation applied), to 8-bit RGB or RGBA in the color
// space libjxl decodes to (sRGB for images stored in XYB).
#include "main/intake/decode/formats.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include "main/intake/decode/format_library.hpp"
#include "main/intake/decode/jxl_header.hpp"

// libjxl's functions, loaded on the first JPEG XL input.
/// The libjxl functions the Jxl decoder calls.
#define HUELOOM_JXL_FUNCTIONS(X)    \
  X(JxlDecoderCreate)               \
  X(JxlDecoderDestroy)              \
  X(JxlDecoderSubscribeEvents)      \
  X(JxlDecoderSetInput)             \
  X(JxlDecoderProcessInput)         \
  X(JxlDecoderGetBasicInfo)         \
  X(JxlDecoderImageOutBufferSize)   \
  X(JxlDecoderSetImageOutBuffer)    \
  X(JxlDecoderGetICCProfileSize)    \
  X(JxlDecoderGetColorAsICCProfile) \
  X(JxlDecoderSetCoalescing)        \
  X(JxlDecoderGetFrameHeader)       \
  X(JxlDecoderSetParallelRunner)

/// The functions of libjxl's thread-pool runner.
#define HUELOOM_JXL_THREADS_FUNCTIONS(X) \
  X(JxlThreadParallelRunner)             \
  X(JxlThreadParallelRunnerCreate)       \
  X(JxlThreadParallelRunnerDestroy)      \
  X(JxlThreadParallelRunnerDefaultNumWorkerThreads)

namespace hueloom {

/// libjxl's table (JxlLibrary) and jxl().
HUELOOM_FORMAT_LIBRARY(JxlLibrary, jxl, "libjxl.so.0.7", HUELOOM_JXL_FUNCTIONS)
/// The runner's table (JxlThreadsLibrary) and jxl_threads().
HUELOOM_FORMAT_LIBRARY(JxlThreadsLibrary, jxl_threads, "libjxl_threads.so.0.7", HUELOOM_JXL_THREADS_FUNCTIONS)

namespace {

struct DecoderDeleter {
  void operator()(JxlDecoder* decoder) const { jxl().JxlDecoderDestroy(decoder); }
};

struct RunnerDeleter {
  void operator()(void* runner) const { jxl_threads().JxlThreadParallelRunnerDestroy(runner); }
};

/// The thread pool of one decode: a worker for each of `threads`
/// processors (0: as many as the machine has), at most
/// max_decoder_threads, while the calling thread waits; none below two.
std::unique_ptr<void, RunnerDeleter> make_runner(std::uint32_t threads) {
  const std::size_t workers = std::min<std::size_t>(
      threads == 0 ? jxl_threads().JxlThreadParallelRunnerDefaultNumWorkerThreads() : threads, max_decoder_threads);
  if (workers < 2) return nullptr;
  return std::unique_ptr<void, RunnerDeleter>(jxl_threads().JxlThreadParallelRunnerCreate(nullptr, workers));
}

IntakeError jxl_error(const char* detail) {
  return format_error(ImageFormat::Jxl, detail);
}

// The layers libjxl composites into the first frame, counted and measured
// before it decodes any: each is decoded whole, however small the canvas.
constexpr std::uint32_t max_layers = 64;

/// The layers of the first frame, read by a decoder that does not
/// composite and skips their pixels: their number, and their pixels
/// against the pixel bound (taken at four bytes a pixel). Nothing when
/// they pass, or when the headers cannot be read (the decode then says
/// why).
std::optional<IntakeError> check_layers(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(jxl().JxlDecoderCreate(nullptr));
  if (!decoder || jxl().JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_FRAME) != JXL_DEC_SUCCESS ||
      jxl().JxlDecoderSetCoalescing(decoder.get(), JXL_FALSE) != JXL_DEC_SUCCESS ||
      jxl().JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) {
    return std::nullopt;
  }
  std::uint32_t layers = 0;
  std::uint64_t pixels = 0;
  while (jxl().JxlDecoderProcessInput(decoder.get()) == JXL_DEC_FRAME) {
    JxlFrameHeader header;
    if (jxl().JxlDecoderGetFrameHeader(decoder.get(), &header) != JXL_DEC_SUCCESS) return std::nullopt;
    if (++layers > max_layers) {
      return jxl_error("the first frame has more than 64 layers");
    }
    pixels += std::uint64_t{header.layer_info.xsize} * header.layer_info.ysize;
    // libjxl keeps its buffers for each layer as it decodes it, whatever
    // the canvas it lands on.
    if (pixels > limits.max_pixels || pixels * jxl_library_bytes_per_pixel > limits.max_memory) {
      return too_large_error();
    }
    if (header.duration != 0 || header.is_last) break;  // the first frame's last layer
  }
  return std::nullopt;
}

/// The decoder's state: the sink, and after the basic information the
/// output format and the held image.
struct JxlOutput {
  RowSink& sink;
  JxlPixelFormat format{};
  DecodedImage image;
  JxlBasicInfo info{};  ///< kept until the color encoding, for a sink that wants the profile
};

std::optional<IntakeError> start_sink(const JxlBasicInfo& info, JxlOutput& out);

// What libjxl keeps beside the frame while it decodes it
// (jxl_library_bytes_per_pixel, measured).
std::uint64_t library_bytes(const JxlBasicInfo& info) {
  return std::uint64_t{info.xsize} * info.ysize * jxl_library_bytes_per_pixel;
}

// The basic information starts the sink, and the frame is held within the
// budget, before libjxl decodes any frame.
std::optional<IntakeError> on_basic_info(JxlDecoder* decoder, JxlOutput& out) {
  JxlBasicInfo info;
  if (jxl().JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS) {
    return jxl_error("cannot read the basic information");
  }
  // A sink that wants the color profile is started once libjxl has read it.
  if (out.sink.wants_profile()) {
    out.info = info;
    return std::nullopt;
  }
  return start_sink(info, out);
}

// The ICC profile of the pixels libjxl puts out (for an image in its XYB
// space, of the space it converts them to): the image's color encoding
// made a profile, or the profile it carries. Then the sink is started.
std::optional<IntakeError> on_color_encoding(JxlDecoder* decoder, JxlOutput& out) {
  std::size_t size = 0;
  std::vector<std::uint8_t> icc;
  if (jxl().JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) == JXL_DEC_SUCCESS &&
      allocating([&] { icc.resize(size); }) &&
      jxl().JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) ==
          JXL_DEC_SUCCESS) {
    out.sink.set_profile(ColorProfile::of_icc(icc.data(), icc.size()));
  }
  return start_sink(out.info, out);
}

// The sink started with the basic information, and the frame held.
std::optional<IntakeError> start_sink(const JxlBasicInfo& info, JxlOutput& out) {
  const bool alpha = info.alpha_bits > 0;
  const PixelLayout layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  if (SinkResult started = out.sink.start(info.xsize, info.ysize, layout); !started) return started.error();
  auto image = out.sink.hold_image(library_bytes(info));
  if (!image) return image.error();
  out.image = std::move(*image);
  out.format = JxlPixelFormat{alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  return std::nullopt;
}

std::optional<IntakeError> on_need_buffer(JxlDecoder* decoder, JxlOutput& out) {
  std::size_t size = 0;
  if (jxl().JxlDecoderImageOutBufferSize(decoder, &out.format, &size) != JXL_DEC_SUCCESS ||
      size != out.image.data.size()) {
    return jxl_error("unexpected output buffer size");
  }
  if (jxl().JxlDecoderSetImageOutBuffer(decoder, &out.format, out.image.data.data(), size) != JXL_DEC_SUCCESS) {
    return jxl_error("cannot set the output buffer");
  }
  return std::nullopt;
}

}  // namespace

SinkResult load_jxl_library() {
  HUELOOM_TRY_VOID(load_format_library<JxlLibrary>());
  HUELOOM_TRY_VOID(load_format_library<JxlThreadsLibrary>());
  return std::monostate{};
}

// Decodes JPEG XL data held in memory into `sink`, started with the size in
// the basic information before any frame is decoded: libjxl decodes the
// first frame on the pool's threads straight into the held 8-bit image,
// which is then handed to the sink, within the memory budget with the
// buffers libjxl keeps.
// Debian's libjxl traces each failure on standard error: in the child
// process that decodes it, standard error is a pipe that the tool reads,
// and shows only as the detail of a failure.
SinkResult decode_jxl(std::span<const std::uint8_t> bytes, RowSink& sink) {
  HUELOOM_TRY_VOID(load_jxl_library());
  if (auto refused = check_layers(bytes, sink.limits())) return Unexpected{*refused};
  // (The pool before the decoder, so that it ends after it.)
  auto runner = make_runner(sink.limits().threads);
  std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(jxl().JxlDecoderCreate(nullptr));
  if (!decoder) return Unexpected{insufficient_memory_error()};
  if (runner && jxl().JxlDecoderSetParallelRunner(decoder.get(), jxl_threads().JxlThreadParallelRunner, runner.get()) !=
                    JXL_DEC_SUCCESS) {
    return Unexpected{jxl_error("cannot set up the decoder's threads")};
  }
  const int events = JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE | (sink.wants_profile() ? JXL_DEC_COLOR_ENCODING : 0);
  if (jxl().JxlDecoderSubscribeEvents(decoder.get(), events) != JXL_DEC_SUCCESS ||
      jxl().JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) {
    return Unexpected{jxl_error("cannot set up the decoder")};
  }
  // The input is not closed: data that ends early then asks for more
  // input, where a closed input would fail with a message libjxl prints.
  JxlOutput out{sink, {}, {}, {}};
  bool have_info = false;
  for (;;) {
    std::optional<IntakeError> failure;
    switch (jxl().JxlDecoderProcessInput(decoder.get())) {
      case JXL_DEC_BASIC_INFO:
        failure = on_basic_info(decoder.get(), out);
        have_info = true;
        break;
      case JXL_DEC_COLOR_ENCODING:
        if (!have_info) return Unexpected{jxl_error("color encoding before the basic information")};
        failure = on_color_encoding(decoder.get(), out);
        break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
        if (!have_info) return Unexpected{jxl_error("image data before the basic information")};
        failure = on_need_buffer(decoder.get(), out);
        break;
      case JXL_DEC_FULL_IMAGE:  // the first frame is enough
        decoder.reset();
        runner.reset();
        sink.put_image(std::move(out.image));
        return std::monostate{};
      case JXL_DEC_NEED_MORE_INPUT: return Unexpected{jxl_error("data is truncated")};
      case JXL_DEC_SUCCESS: return Unexpected{jxl_error("no image in the data")};
      case JXL_DEC_ERROR: return Unexpected{jxl_error("invalid data")};
      default: break;
    }
    if (failure) return Unexpected{*failure};
  }
}

}  // namespace hueloom
