#include "main/intake/decode/squish_library.hpp"

#include "utils/library_loader.hpp"

namespace hueloom {

Expected<const SquishLibrary*, IntakeError> squish_library() {
  static const auto loaded_squish =
      load_library<SquishLibrary>(squish_soname, [](LibraryLoader& loader, SquishLibrary& lib) {
        // libsquish is C++: its symbols carry their mangled names, here
        // squish::DecompressImage(u8*, int, int, void const*, int).
        loader.bind(lib.decompress_image, "_ZN6squish15DecompressImageEPhiiPKvi");
      });
  return table_of(loaded_squish);
}

}  // namespace hueloom
