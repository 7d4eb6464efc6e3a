/*
 * Resolves the libwebp functions by name on the first call and keeps the outcome, table or error,
 * in a static that later calls read through table_of.
 */
#include "main/intake/decode/webp_library.hpp"

#include "utils/library_loader.hpp"

namespace hueloom {

Expected<const WebpLibrary*, IntakeError> webp_library() {
  static const auto loaded_webp = load_library<WebpLibrary>(webp_soname, [](LibraryLoader& loader, WebpLibrary& lib) {
    loader.bind(lib.get_features_internal, "WebPGetFeaturesInternal");
    loader.bind(lib.init_decoder_config_internal, "WebPInitDecoderConfigInternal");
    loader.bind(lib.decode, "WebPDecode");
    loader.bind(lib.free_dec_buffer, "WebPFreeDecBuffer");
  });
  return table_of(loaded_webp);
}

}  // namespace hueloom
