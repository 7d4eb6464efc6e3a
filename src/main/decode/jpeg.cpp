// The Jpeg decoder, on libjpeg-turbo.
//
// libjpeg's fatal errors end in error_exit, which here copies the library's
// message and longjmps back. Every libjpeg call therefore sits in a small
// function whose own locals are trivial, so the jump skips no C++
// destructor; the decoder's buffers live in the caller. Warnings (corrupt
// entropy data, a missing end marker) are not fatal: libjpeg fills in what
// it cannot read and the image is kept, as libjpeg's own tools do.
#include "main/decode/jpeg.hpp"

#include <jpeglib.h>
#include <jerror.h>  // after jpeglib.h, which it needs

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace hueloom {
namespace {

// libjpeg's own working memory (coefficient buffers of progressive images)
// beyond which it fails instead of growing.
constexpr long max_library_bytes = static_cast<long>(max_decoded_bytes);

// A progressive image can hold any number of scans, each a pass over the
// whole coefficient buffer; real encoders write about ten.
constexpr int max_scans = 1000;

struct JpegReader {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  bool created = false;

  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

JpegReader& reader_of(j_common_ptr info) {
  return *static_cast<JpegReader*>(info->client_data);
}

[[noreturn]] void on_error(j_common_ptr info) {
  JpegReader& r = reader_of(info);
  info->err->format_message(info, r.message);
  std::longjmp(r.jump, 1);
}

void on_message(j_common_ptr, int) {}

void on_progress(j_common_ptr info) {
  JpegReader& r = reader_of(info);
  if (r.info.input_scan_number > max_scans) {
    std::snprintf(r.message, sizeof r.message, "more than %d scans", max_scans);
    std::longjmp(r.jump, 1);
  }
}

// Sets up libjpeg over `bytes` and reads the markers up to the first scan.
// Returns false on a libjpeg error.
bool read_header(JpegReader& r, std::span<const std::uint8_t> bytes) {
  r.info.err = jpeg_std_error(&r.errors);
  r.errors.error_exit = on_error;
  r.errors.emit_message = on_message;
  r.info.client_data = &r;
  if (setjmp(r.jump)) return false;
  jpeg_create_decompress(&r.info);
  r.created = true;
  r.info.mem->max_memory_to_use = max_library_bytes;
  r.progress.progress_monitor = on_progress;
  r.info.progress = &r.progress;
  jpeg_mem_src(&r.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&r.info, TRUE);
  return true;
}

// CMYK and YCCK data come out as CMYK and are converted to RGB afterwards;
// everything else but gray is converted to RGB by libjpeg.
bool is_cmyk(const JpegReader& r) {
  return r.info.jpeg_color_space == JCS_CMYK || r.info.jpeg_color_space == JCS_YCCK;
}

// Converts one CMYK row to RGB. Files with an Adobe marker (written by
// Photoshop and most others) store the inks inverted.
void cmyk_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t width, bool inverted) {
  for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned ink = inverted ? cmyk[c] : 255u - cmyk[c];
      rgb[c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
    }
  }
}

// Starts decompression: for progressive data libjpeg sizes its coefficient
// buffers and reads every scan here. Returns false on a libjpeg error.
bool start(JpegReader& r) {
  if (setjmp(r.jump)) return false;
  jpeg_start_decompress(&r.info);
  return true;
}

// Decodes the scanlines into `image`, CMYK through `cmyk_row`, a buffer of
// one CMYK row. Returns false on a libjpeg error.
bool read_pixels(JpegReader& r, DecodedImage& image, std::uint8_t* cmyk_row) {
  if (setjmp(r.jump)) return false;
  const std::size_t stride = std::size_t{image.width} * channel_count(image.layout);
  while (r.info.output_scanline < r.info.output_height) {
    std::uint8_t* out = image.data.data() + r.info.output_scanline * stride;
    JSAMPROW row = cmyk_row != nullptr ? cmyk_row : out;
    if (jpeg_read_scanlines(&r.info, &row, 1) != 1) {
      std::snprintf(r.message, sizeof r.message, "no scanline produced");
      return false;
    }
    if (cmyk_row != nullptr) cmyk_to_rgb(cmyk_row, out, image.width, r.info.saw_Adobe_marker != 0);
  }
  jpeg_finish_decompress(&r.info);
  return true;
}

IntakeError jpeg_error(const JpegReader& r) {
  // libjpeg asks for a backing store when its working memory would pass
  // max_library_bytes.
  if (r.errors.msg_code == JERR_NO_BACKING_STORE) return too_large_error();
  return format_error(ImageFormat::Jpeg, r.message);
}

}  // namespace

Expected<DecodedImage, IntakeError> decode_jpeg(std::span<const std::uint8_t> bytes) {
  JpegReader r;
  if (!read_header(r, bytes)) return Unexpected{jpeg_error(r)};

  const bool gray = r.info.jpeg_color_space == JCS_GRAYSCALE;
  const PixelLayout layout = gray ? PixelLayout::Gray8 : PixelLayout::Rgb8;
  r.info.out_color_space = gray ? JCS_GRAYSCALE : is_cmyk(r) ? JCS_CMYK : JCS_RGB;
  // The declared size is checked before libjpeg allocates; the buffer is
  // allocated once libjpeg has accepted the data.
  HUELOOM_TRY(checked, checked_image_bytes(r.info.image_width, r.info.image_height, layout));
  (void)checked;
  if (!start(r)) return Unexpected{jpeg_error(r)};
  if (r.info.output_width != r.info.image_width || r.info.output_height != r.info.image_height ||
      r.info.output_components != (is_cmyk(r) ? 4 : channel_count(layout))) {
    return Unexpected{format_error(ImageFormat::Jpeg, "unexpected output size")};
  }
  HUELOOM_TRY(image, allocate_image(r.info.output_width, r.info.output_height, layout));
  std::vector<std::uint8_t> cmyk_row(is_cmyk(r) ? std::size_t{image.width} * 4 : 0);
  if (!read_pixels(r, image, cmyk_row.empty() ? nullptr : cmyk_row.data())) return Unexpected{jpeg_error(r)};
  return image;
}

}  // namespace hueloom
