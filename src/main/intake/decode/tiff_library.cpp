/*
 * Resolves libtiff's functions by symbol name into one table of pointers on the first request,
 * then answers later requests from that same stored outcome.
 */
#include "main/intake/decode/tiff_library.hpp"

#include "utils/library_loader.hpp"

namespace hueloom {

Expected<const TiffLibrary*, IntakeError> tiff_library() {
  // Being a function-local static, this runs its initializer once even when threads race here, and
  // a failed load is stored like a successful one, so it is not retried.
  static const auto loaded_tiff = load_library<TiffLibrary>(tiff_soname, [](LibraryLoader& loader, TiffLibrary& lib) {
    // The compiler cannot check a symbol string against its member's type, so each pair must name
    // the same function; a member added to the table needs its own line here.
    loader.bind(lib.set_error_handler, "TIFFSetErrorHandler");
    loader.bind(lib.set_warning_handler, "TIFFSetWarningHandler");
    loader.bind(lib.open_options_alloc, "TIFFOpenOptionsAlloc");
    loader.bind(lib.open_options_free, "TIFFOpenOptionsFree");
    loader.bind(lib.open_options_set_max_single_mem_alloc, "TIFFOpenOptionsSetMaxSingleMemAlloc");
    loader.bind(lib.open_options_set_error_handler_ext_r, "TIFFOpenOptionsSetErrorHandlerExtR");
    loader.bind(lib.open_options_set_warning_handler_ext_r, "TIFFOpenOptionsSetWarningHandlerExtR");
    loader.bind(lib.client_open_ext, "TIFFClientOpenExt");
    loader.bind(lib.close, "TIFFClose");
    loader.bind(lib.get_field_defaulted, "TIFFGetFieldDefaulted");
    loader.bind(lib.is_tiled, "TIFFIsTiled");
    loader.bind(lib.scanline_size64, "TIFFScanlineSize64");
    loader.bind(lib.read_scanline, "TIFFReadScanline");
    loader.bind(lib.rgba_image_ok, "TIFFRGBAImageOK");
    loader.bind(lib.read_rgba_image_oriented, "TIFFReadRGBAImageOriented");
  });
  return table_of(loaded_tiff);
}

}  // namespace hueloom
