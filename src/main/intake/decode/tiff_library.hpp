// libtiff, loaded at run time by the Tiff decoder on its first input: see
// main/library_loader.hpp.
#pragma once

#include <tiffio.h>

#include "utils/expected.hpp"
#include "main/intake/image/intake_error.hpp"

namespace hueloom {

/// The libtiff functions the Tiff decoder calls, each with the type of its
/// declaration in <tiffio.h>.
struct TiffLibrary {
  decltype(&::TIFFSetErrorHandler) set_error_handler;
  decltype(&::TIFFSetWarningHandler) set_warning_handler;
  decltype(&::TIFFOpenOptionsAlloc) open_options_alloc;
  decltype(&::TIFFOpenOptionsFree) open_options_free;
  decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) open_options_set_max_single_mem_alloc;
  decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) open_options_set_error_handler_ext_r;
  decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) open_options_set_warning_handler_ext_r;
  decltype(&::TIFFClientOpenExt) client_open_ext;
  decltype(&::TIFFClose) close;
  decltype(&::TIFFGetFieldDefaulted) get_field_defaulted;
  decltype(&::TIFFIsTiled) is_tiled;
  decltype(&::TIFFScanlineSize64) scanline_size64;
  decltype(&::TIFFReadScanline) read_scanline;
  decltype(&::TIFFRGBAImageOK) rgba_image_ok;
  decltype(&::TIFFReadRGBAImageOriented) read_rgba_image_oriented;
};

/// The shared object loaded for the Tiff decoder.
inline constexpr const char* tiff_soname = "libtiff.so.6";

/// libtiff, loaded on the first call (once per process, safe from any thread)
/// and kept for the rest of the process; "Cannot load libtiff.so.6: <loader's
/// reason>" on every call if it could not be loaded.
Expected<const TiffLibrary*, IntakeError> tiff_library();

}  // namespace hueloom
