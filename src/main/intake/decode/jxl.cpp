// The Jxl decoder, on libjxl: the first frame (composited onto the canvas,
// with the stored orientation applied), to 8-bit RGB or RGBA in the color
// space libjxl decodes to (sRGB for images stored in XYB).
#include "main/intake/decode/jxl.hpp"

#include <memory>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "main/intake/decode/jxl_library.hpp"

namespace hueloom {
namespace {

struct DecoderDeleter {
  void operator()(JxlDecoder* decoder) const { jxl().JxlDecoderDestroy(decoder); }
};

// Debian's libjxl traces each failure on standard error, where only the
// one error line of the run belongs: while libjxl runs, standard error
// points to /dev/null. Decodes on several threads share one redirection:
// the first to start points descriptor 2 away, the last to end restores
// it. The run's own messages go to a copy of the descriptor taken before
// any decode thread starts (keep_messages_apart), or, on one thread, are
// not written while an image is decoded.
// The decodes under way and the descriptor the last one restores.
struct QuietShared {
  std::mutex mutex;
  int users = 0;
  int saved = -1;
};

class QuietStderr {
public:
  QuietStderr() {
    const std::lock_guard<std::mutex> lock(shared_.mutex);
    if (shared_.users++ > 0) return;
    shared_.saved = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (shared_.saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    const std::lock_guard<std::mutex> lock(shared_.mutex);
    if (--shared_.users > 0 || shared_.saved < 0) return;
    ::dup2(shared_.saved, STDERR_FILENO);
    ::close(shared_.saved);
    shared_.saved = -1;
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

private:
  static inline QuietShared shared_;
};

IntakeError jxl_error(const char* detail) {
  return format_error(ImageFormat::Jxl, detail);
}

/// The decoder's state after the basic information: the output format,
/// and the image once the size check has passed.
struct JxlOutput {
  JxlPixelFormat format{};
  DecodedImage image;
};

// The size check comes with the basic information, before libjxl decodes
// any frame.
std::optional<IntakeError> on_basic_info(JxlDecoder* decoder, JxlOutput& out) {
  JxlBasicInfo info;
  if (jxl().JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS) {
    return jxl_error("cannot read the basic information");
  }
  const bool alpha = info.alpha_bits > 0;
  const PixelLayout layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  auto image = allocate_image(info.xsize, info.ysize, layout);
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

Expected<DecodedImage, IntakeError> decode_jxl(std::span<const std::uint8_t> bytes) {
  HUELOOM_TRY_VOID(load_format_library<JxlLibrary>());
  const QuietStderr quiet;
  std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(jxl().JxlDecoderCreate(nullptr));
  if (!decoder) return Unexpected{insufficient_memory_error()};
  if (jxl().JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      jxl().JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) {
    return Unexpected{jxl_error("cannot set up the decoder")};
  }
  // The input is not closed: data that ends early then asks for more
  // input, where a closed input would fail with a message libjxl prints.
  JxlOutput out;
  bool have_info = false;
  for (;;) {
    std::optional<IntakeError> failure;
    switch (jxl().JxlDecoderProcessInput(decoder.get())) {
      case JXL_DEC_BASIC_INFO:
        failure = on_basic_info(decoder.get(), out);
        have_info = true;
        break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
        if (!have_info) return Unexpected{jxl_error("image data before the basic information")};
        failure = on_need_buffer(decoder.get(), out);
        break;
      case JXL_DEC_FULL_IMAGE: return std::move(out.image);  // the first frame is enough
      case JXL_DEC_NEED_MORE_INPUT: return Unexpected{jxl_error("data is truncated")};
      case JXL_DEC_SUCCESS: return Unexpected{jxl_error("no image in the data")};
      case JXL_DEC_ERROR: return Unexpected{jxl_error("invalid data")};
      default: break;
    }
    if (failure) return Unexpected{*failure};
  }
}

}  // namespace hueloom
