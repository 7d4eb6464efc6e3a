/*
 * Loads libwebpdemux once and fills a table of its function pointers; a function-local static
 * keeps the outcome, which later calls read again.
 */
#include "main/intake/decode/webp_demux_library.hpp"

#include "utils/library_loader.hpp"

namespace hueloom {

Expected<const WebpDemuxLibrary*, IntakeError> webp_demux_library() {
  static const auto loaded_webp_demux =
      load_library<WebpDemuxLibrary>(webp_demux_soname, [](LibraryLoader& loader, WebpDemuxLibrary& lib) {
        // The compiler cannot check these strings, so each must name the function whose type the
        // field has.
        loader.bind(lib.anim_decoder_options_init_internal, "WebPAnimDecoderOptionsInitInternal");
        loader.bind(lib.anim_decoder_new_internal, "WebPAnimDecoderNewInternal");
        loader.bind(lib.anim_decoder_get_info, "WebPAnimDecoderGetInfo");
        loader.bind(lib.anim_decoder_get_next, "WebPAnimDecoderGetNext");
        loader.bind(lib.anim_decoder_delete, "WebPAnimDecoderDelete");
      });
  return table_of(loaded_webp_demux);
}

}  // namespace hueloom
