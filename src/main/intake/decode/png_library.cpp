/*
 * Binds libpng's functions by name at run time into one PngLibrary table, which png_library()
 * builds on its first call and serves to later callers.
 */
#include "main/intake/decode/png_library.hpp"

#include "utils/library_loader.hpp"

namespace hueloom {

Expected<const PngLibrary*, IntakeError> png_library() {
  // A function-local static is initialized once, even when several threads make the first call
  // together; the stored result is reused, so a load that returned an error is not tried again.
  static const auto loaded_png = load_library<PngLibrary>(png_soname, [](LibraryLoader& loader, PngLibrary& lib) {
    // The _2 form also takes the caller's allocation functions, which reach their context through
    // get_mem_ptr.
    loader.bind(lib.create_read_struct_2, "png_create_read_struct_2");
    loader.bind(lib.create_info_struct, "png_create_info_struct");
    loader.bind(lib.destroy_read_struct, "png_destroy_read_struct");
    // libpng's png_jmpbuf is a macro over this function, so setjmp error handling needs it.
    loader.bind(lib.set_longjmp_fn, "png_set_longjmp_fn");
    loader.bind(lib.longjmp, "png_longjmp");
    loader.bind(lib.error, "png_error");
    loader.bind(lib.get_error_ptr, "png_get_error_ptr");
    loader.bind(lib.get_mem_ptr, "png_get_mem_ptr");
    loader.bind(lib.get_io_ptr, "png_get_io_ptr");
    loader.bind(lib.set_read_fn, "png_set_read_fn");
    loader.bind(lib.set_user_limits, "png_set_user_limits");
    loader.bind(lib.set_chunk_malloc_max, "png_set_chunk_malloc_max");
    loader.bind(lib.read_info, "png_read_info");
    loader.bind(lib.get_color_type, "png_get_color_type");
    loader.bind(lib.get_bit_depth, "png_get_bit_depth");
    loader.bind(lib.get_valid, "png_get_valid");
    loader.bind(lib.get_image_width, "png_get_image_width");
    loader.bind(lib.get_image_height, "png_get_image_height");
    loader.bind(lib.get_rowbytes, "png_get_rowbytes");
    loader.bind(lib.set_palette_to_rgb, "png_set_palette_to_rgb");
    loader.bind(lib.set_expand_gray_1_2_4_to_8, "png_set_expand_gray_1_2_4_to_8");
    // Symbol lookup is case-sensitive: the string keeps libpng's tRNS spelling, unlike the field.
    loader.bind(lib.set_trns_to_alpha, "png_set_tRNS_to_alpha");
    loader.bind(lib.set_swap, "png_set_swap");
    loader.bind(lib.set_interlace_handling, "png_set_interlace_handling");
    loader.bind(lib.read_update_info, "png_read_update_info");
    loader.bind(lib.read_row, "png_read_row");
    loader.bind(lib.read_end, "png_read_end");
  });
  return table_of(loaded_png);
}

}  // namespace hueloom
