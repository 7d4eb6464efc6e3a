// libpng, loaded at run time on the first input of the Png decoder (which
// the Ico decoder calls for PNG-coded icons): see main/library_loader.hpp.
#pragma once

#include <png.h>

#include "utils/expected.hpp"
#include "main/intake/image/intake_error.hpp"

namespace hueloom {

/// The libpng functions the Png decoder calls, each with the type of its
/// declaration in <png.h>.
struct PngLibrary {
  decltype(&::png_create_read_struct_2) create_read_struct_2;
  decltype(&::png_create_info_struct) create_info_struct;
  decltype(&::png_destroy_read_struct) destroy_read_struct;
  decltype(&::png_set_longjmp_fn) set_longjmp_fn;
  decltype(&::png_longjmp) longjmp;
  decltype(&::png_error) error;
  decltype(&::png_get_error_ptr) get_error_ptr;
  decltype(&::png_get_mem_ptr) get_mem_ptr;
  decltype(&::png_get_io_ptr) get_io_ptr;
  decltype(&::png_set_read_fn) set_read_fn;
  decltype(&::png_set_user_limits) set_user_limits;
  decltype(&::png_set_chunk_malloc_max) set_chunk_malloc_max;
  decltype(&::png_read_info) read_info;
  decltype(&::png_get_color_type) get_color_type;
  decltype(&::png_get_bit_depth) get_bit_depth;
  decltype(&::png_get_valid) get_valid;
  decltype(&::png_get_image_width) get_image_width;
  decltype(&::png_get_image_height) get_image_height;
  decltype(&::png_get_rowbytes) get_rowbytes;
  decltype(&::png_set_palette_to_rgb) set_palette_to_rgb;
  decltype(&::png_set_expand_gray_1_2_4_to_8) set_expand_gray_1_2_4_to_8;
  decltype(&::png_set_tRNS_to_alpha) set_trns_to_alpha;
  decltype(&::png_set_swap) set_swap;
  decltype(&::png_set_interlace_handling) set_interlace_handling;
  decltype(&::png_read_update_info) read_update_info;
  decltype(&::png_read_row) read_row;
  decltype(&::png_read_end) read_end;
};

/// The shared object loaded for the Png decoder.
inline constexpr const char* png_soname = "libpng16.so.16";

/// libpng, loaded on the first call (once per process, safe from any thread)
/// and kept for the rest of the process; "Cannot load libpng16.so.16: <loader's
/// reason>" on every call if it could not be loaded.
Expected<const PngLibrary*, IntakeError> png_library();

}  // namespace hueloom
