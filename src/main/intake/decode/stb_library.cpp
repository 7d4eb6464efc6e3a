/*
 * Resolves three stb_image functions by name into one table that callers share.
 */
#include "main/intake/decode/stb_library.hpp"

#include "utils/library_loader.hpp"

namespace hueloom {

Expected<const StbLibrary*, IntakeError> stb_library() {
  static const auto loaded_stb = load_library<StbLibrary>(stb_soname, [](LibraryLoader& loader, StbLibrary& lib) {
    // stb_image exports C symbols, so the plain names are looked up, with no mangling.
    loader.bind(lib.load_from_callbacks, "stbi_load_from_callbacks");
    loader.bind(lib.image_free, "stbi_image_free");
    loader.bind(lib.failure_reason, "stbi_failure_reason");
  });
  return table_of(loaded_stb);
}

}  // namespace hueloom
