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
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include <jpeglib.h>

#include <csetjmp>

#include "main/intake/image/image.hpp"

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

  JpegReader() = default;
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;
  ~JpegReader();
};

/// Sets up libjpeg over `bytes`, reads the markers up to the first scan and
/// sets the scan limit. Returns false on a libjpeg error.
bool jpeg_read_header(JpegReader& r, std::span<const std::uint8_t> bytes);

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

}  // namespace hueloom
