/*
 * Fills one table of giflib function pointers, looked up by symbol name at run time, for callers
 * to share.
 */
#include "main/intake/decode/gif_library.hpp"

#include "utils/library_loader.hpp"

namespace hueloom {

Expected<const GifLibrary*, IntakeError> gif_library() {
  // Initialization of a local static runs once even when first calls race, so a failed load is
  // kept, not retried.
  static const auto loaded_gif = load_library<GifLibrary>(gif_soname, [](LibraryLoader& loader, GifLibrary& lib) {
    // The compiler cannot check that a string names its member's function.
    loader.bind(lib.open, "DGifOpen");
    loader.bind(lib.close_file, "DGifCloseFile");
    loader.bind(lib.error_string, "GifErrorString");
    loader.bind(lib.get_record_type, "DGifGetRecordType");
    loader.bind(lib.get_image_desc, "DGifGetImageDesc");
    loader.bind(lib.get_line, "DGifGetLine");
    loader.bind(lib.get_extension, "DGifGetExtension");
    loader.bind(lib.get_extension_next, "DGifGetExtensionNext");
    loader.bind(lib.extension_to_gcb, "DGifExtensionToGCB");
  });
  return table_of(loaded_gif);
}

}  // namespace hueloom
