// The Jpeg decoder, on libjpeg-turbo: rows into a row sink, a batch at a
// time.
#include "main/intake/decode/formats.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <vector>

#include <jpeglib.h>

#include <jerror.h>  // after jpeglib.h, which it needs

// libjpeg-turbo set up for reading one Jpeg from memory.
//
// libjpeg's fatal errors end in error_exit, which here copies the library's
// message and longjmps back. Every libjpeg call therefore sits in a small
// function whose own locals are trivial, so the jump skips no C++
// destructor; the callers' buffers live outside those functions. Warnings
// of missing or corrupt image data (data that ends before the last row,
// corrupt entropy data) fail the image like errors, where libjpeg would
// fill in grey; the others (a missing end marker after the last row, an
// unknown JFIF revision) are not fatal.
namespace hueloom {

struct JpegReader {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  bool created = false;
  /// The components (bit i: component index i) that some scan read so far
  /// has carried.
  unsigned scanned_components = 0;
  /// The most scans the data may have, set from the size in the header:
  /// each scan of data in several scans is a pass over the whole image, so
  /// their number times the pixels is bounded, as well as their number.
  int scan_limit = 1;
  /// Whether jpeg_read_header keeps the APP2 markers of an ICC profile.
  bool keep_icc = false;

  JpegReader() = default;
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;
  ~JpegReader();
};

/// Sets up libjpeg over `bytes` with at most `max_library_bytes` of working
/// memory, reads the markers up to the first scan and sets the scan limit. Returns false on a libjpeg error.
bool jpeg_read_header(JpegReader& r, std::span<const std::uint8_t> bytes, long max_library_bytes);

/// The layout the image is decoded to (Gray8 or Rgb8), after choosing
/// libjpeg's output color space for it: gray stays gray, CMYK and YCCK come
/// out as CMYK (converted by jpeg_read_rows), everything else as RGB.
PixelLayout jpeg_choose_output(JpegReader& r);

/// Bytes of the coefficients libjpeg holds for the whole image while it
/// reads data in several scans (progressive data); 0 for data in one scan.
/// Known once the header is read.
std::uint64_t jpeg_coefficient_bytes(JpegReader& r);

/// Starts decompression: for data in several scans (progressive data)
/// libjpeg sizes its coefficient buffers, within the memory budget, and
/// reads every scan here. Returns false on a libjpeg error, with an error
/// also when libjpeg's output size is not the declared one.
bool jpeg_start(JpegReader& r);

/// Decodes the next `count` rows (at most those left) into `out`, rows of
/// output_width pixels of `layout` one after another. CMYK rows pass through
/// `cmyk_row`, a buffer of one CMYK row (null for other data). Returns false
/// on a libjpeg error.
bool jpeg_read_rows(JpegReader& r, PixelLayout layout, std::uint8_t* out, std::uint32_t count, std::uint8_t* cmyk_row);

/// Lets libjpeg check the end of the data. Returns false on a libjpeg error.
bool jpeg_finish(JpegReader& r);

/// Whether rows come out of libjpeg as CMYK, needing a one-row buffer.
bool jpeg_outputs_cmyk(const JpegReader& r);

/// The error of the libjpeg step that failed: "Image is too large" when
/// libjpeg's working memory passed the memory budget, else the library's
/// message.
IntakeError jpeg_error(const JpegReader& r);

namespace {

// Data in several scans can hold any number of them, each a pass over the
// whole coefficient buffer; real encoders write about ten. Their number is
// bounded, and so is their number times the pixels, which bounds the work
// of a small file that declares a large image and repeats empty scans:
// 2^32 allows 42 scans of 100 million pixels.
constexpr int max_scans = 1000;
constexpr std::uint64_t max_scan_pixels = 1ull << 32;

JpegReader& reader_of(j_common_ptr info) {
  return *static_cast<JpegReader*>(info->client_data);
}

[[noreturn]] void on_error(j_common_ptr info) {
  JpegReader& r = reader_of(info);
  info->err->format_message(info, r.message);
  std::longjmp(r.jump, 1);
}

// Whether scans are missing: a sequential image has a component that no
// scan carried, or a progressive image still lacks some of its
// coefficients' bits. Data that ends inside the frame header leaves its
// component count unchecked, up to 255, where no scan has come yet.
bool scans_missing(const JpegReader& r) {
  if (!r.info.progressive_mode) {
    if (r.info.num_components >= 32) return true;
    const unsigned every_component = (1u << r.info.num_components) - 1;
    return r.scanned_components != every_component;
  }
  if (r.info.coef_bits == nullptr) return false;
  for (int c = 0; c < r.info.num_components; ++c) {
    for (int k = 0; k < DCTSIZE2; ++k) {
      if (r.info.coef_bits[c][k] != 0) return true;
    }
  }
  return false;
}

// Whether libjpeg's last warning means image data is missing or damaged,
// where libjpeg would fill in grey and carry on: entropy data that ends
// before the scan does (libjpeg then reads the end of the data as a
// marker), corrupt entropy data, or a progressive file cut between scans.
// Data that ends after the last scan (only the end marker missing) and the
// other warnings (junk bytes between markers, unknown JFIF revisions, a bad
// ICC marker) leave the pixels whole.
bool warns_of_lost_data(const JpegReader& r) {
  switch (r.errors.msg_code) {
    case JWRN_JPEG_EOF: return scans_missing(r);
    case JWRN_ARITH_BAD_CODE:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC: return true;
    default: return false;
  }
}

// Warnings about lost data end decoding like errors; the others pass.
void on_message(j_common_ptr info, int level) {
  JpegReader& r = reader_of(info);
  if (level < 0 && warns_of_lost_data(r)) on_error(info);
}

// Also notes the components of the current scan: libjpeg calls it before
// it reads each part of a scan, so every scan that arrives is seen.
void on_progress(j_common_ptr info) {
  JpegReader& r = reader_of(info);
  for (int i = 0; i < r.info.comps_in_scan; ++i) {
    r.scanned_components |= 1u << r.info.cur_comp_info[i]->component_index;
  }
  if (r.info.input_scan_number > r.scan_limit) {
    if (r.scan_limit == max_scans) {
      std::snprintf(r.message, sizeof r.message, "more than %d scans", max_scans);
    } else {
      std::snprintf(r.message, sizeof r.message, "more than %d scans for an image of %u x %u pixels", r.scan_limit,
                    r.info.image_width, r.info.image_height);
    }
    std::longjmp(r.jump, 1);
  }
}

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

// The rows of jpeg_read_rows(), outside the function that holds the jump
// point: `out` moves on as rows come, which a longjmp could clobber there.
bool read_rows(JpegReader& r, PixelLayout layout, std::uint8_t* out, std::uint32_t count, std::uint8_t* cmyk_row) {
  const std::size_t stride = std::size_t{r.info.output_width} * static_cast<std::size_t>(channel_count(layout));
  const JDIMENSION end = r.info.output_scanline + std::min(count, r.info.output_height - r.info.output_scanline);
  while (r.info.output_scanline < end) {
    if (cmyk_row != nullptr) {
      JSAMPROW row = cmyk_row;
      if (jpeg_read_scanlines(&r.info, &row, 1) != 1) break;
      cmyk_to_rgb(cmyk_row, out, r.info.output_width, r.info.saw_Adobe_marker != 0);
      out += stride;
      continue;
    }
    // libjpeg hands out up to one row group per call, so the rows are
    // offered a few at a time.
    JSAMPROW rows[16];
    const JDIMENSION want = std::min<JDIMENSION>(end - r.info.output_scanline, 16);
    for (JDIMENSION i = 0; i < want; ++i) rows[i] = out + i * stride;
    const JDIMENSION got = jpeg_read_scanlines(&r.info, rows, want);
    if (got == 0) break;
    out += got * stride;
  }
  if (r.info.output_scanline < end) {
    std::snprintf(r.message, sizeof r.message, "no scanline produced");
    return false;
  }
  return true;
}

// The scan limit of the size in the header.
int scan_limit_of(const JpegReader& r) {
  const std::uint64_t pixels = std::max<std::uint64_t>(1, std::uint64_t{r.info.image_width} * r.info.image_height);
  return static_cast<int>(std::clamp<std::uint64_t>(max_scan_pixels / pixels, 1, max_scans));
}

}  // namespace

JpegReader::~JpegReader() {
  if (created) jpeg_destroy_decompress(&info);
}

bool jpeg_read_header(JpegReader& r, std::span<const std::uint8_t> bytes, long max_library_bytes) {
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
  if (r.keep_icc) jpeg_save_markers(&r.info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&r.info, TRUE);
  r.scan_limit = scan_limit_of(r);
  return true;
}

// The ICC profile of the APP2 markers kept by jpeg_read_header, malloc'd by
// libjpeg; null when there is none or it is damaged.
JOCTET* jpeg_icc(JpegReader& r, unsigned& size) {
  JOCTET* icc = nullptr;
  size = 0;
  if (setjmp(r.jump)) return icc;
  if (jpeg_read_icc_profile(&r.info, &icc, &size) == 0) return nullptr;
  return icc;
}

PixelLayout jpeg_choose_output(JpegReader& r) {
  const bool gray = r.info.jpeg_color_space == JCS_GRAYSCALE;
  r.info.out_color_space = gray ? JCS_GRAYSCALE : is_cmyk(r) ? JCS_CMYK : JCS_RGB;
  return gray ? PixelLayout::Gray8 : PixelLayout::Rgb8;
}

bool jpeg_outputs_cmyk(const JpegReader& r) {
  return r.info.out_color_space == JCS_CMYK;
}

std::uint64_t jpeg_coefficient_bytes(JpegReader& r) {
  if (!jpeg_has_multiple_scans(&r.info)) return 0;
  // libjpeg keeps each component's blocks, rounded up to whole MCUs, of 64
  // two-byte coefficients.
  std::uint64_t bytes = 0;
  for (int c = 0; c < r.info.num_components; ++c) {
    const jpeg_component_info& component = r.info.comp_info[c];
    const auto round_up = [](std::uint64_t blocks, int factor) { return (blocks + factor - 1) / factor * factor; };
    bytes += round_up(component.width_in_blocks, component.h_samp_factor) *
             round_up(component.height_in_blocks, component.v_samp_factor) * sizeof(JBLOCK);
  }
  return bytes;
}

bool jpeg_start(JpegReader& r) {
  if (setjmp(r.jump)) return false;
  jpeg_start_decompress(&r.info);
  const int components = jpeg_outputs_cmyk(r) ? 4 : r.info.out_color_space == JCS_GRAYSCALE ? 1 : 3;
  if (r.info.output_width != r.info.image_width || r.info.output_height != r.info.image_height ||
      r.info.output_components != components) {
    std::snprintf(r.message, sizeof r.message, "unexpected output size");
    return false;
  }
  return true;
}

bool jpeg_read_rows(JpegReader& r, PixelLayout layout, std::uint8_t* out, std::uint32_t count, std::uint8_t* cmyk_row) {
  if (setjmp(r.jump)) return false;
  return read_rows(r, layout, out, count, cmyk_row);
}

bool jpeg_finish(JpegReader& r) {
  if (setjmp(r.jump)) return false;
  jpeg_finish_decompress(&r.info);
  return true;
}

IntakeError jpeg_error(const JpegReader& r) {
  // libjpeg asks for a backing store when its working memory would pass
  // the most it was allowed.
  if (r.errors.msg_code == JERR_NO_BACKING_STORE) return too_large_error();
  return format_error(ImageFormat::Jpeg, r.message);
}

// Decodes Jpeg data held in memory into `sink`, started once the markers
// before the first scan have been read: the rows go on as libjpeg puts
// them out. Data in several scans (progressive data) is read whole first,
// its coefficients held by libjpeg within the memory budget.
SinkResult decode_jpeg(std::span<const std::uint8_t> bytes, RowSink& sink) {
  JpegReader r;
  // libjpeg's own working memory beyond which it fails instead of growing:
  // data in several scans keeps the coefficients of the whole image, a
  // frame held like any other.
  const auto max_library_bytes =
      static_cast<long>(std::min<std::uint64_t>(sink.limits().max_memory, std::numeric_limits<long>::max()));
  r.keep_icc = sink.wants_profile();
  if (!jpeg_read_header(r, bytes, max_library_bytes)) return Unexpected{jpeg_error(r)};
  if (r.keep_icc) {
    unsigned size = 0;
    if (JOCTET* icc = jpeg_icc(r, size)) {
      sink.set_profile(ColorProfile::of_icc(icc, size));
      std::free(icc);
    }
  }
  const PixelLayout layout = jpeg_choose_output(r);
  // The size is checked before libjpeg allocates or reads any scan. The
  // coefficients of data in several scans are held whole, as a frame is.
  HUELOOM_TRY_VOID(sink.charge(jpeg_coefficient_bytes(r)));
  HUELOOM_TRY_VOID(sink.start(r.info.image_width, r.info.image_height, layout));
  if (!jpeg_start(r)) return Unexpected{jpeg_error(r)};
  std::vector<std::uint8_t> cmyk_row;
  HUELOOM_TRY_VOID(
      allocating([&] { cmyk_row.resize(jpeg_outputs_cmyk(r) ? std::size_t{r.info.output_width} * 4 : 0); }));
  while (r.info.output_scanline < r.info.output_height) {
    const std::uint32_t rows = std::min(sink.batch_rows(), r.info.output_height - r.info.output_scanline);
    if (!jpeg_read_rows(r, layout, sink.room(), rows, cmyk_row.empty() ? nullptr : cmyk_row.data())) {
      return Unexpected{jpeg_error(r)};
    }
    sink.put(rows);
  }
  if (!jpeg_finish(r)) return Unexpected{jpeg_error(r)};
  return std::monostate{};
}

}  // namespace hueloom
