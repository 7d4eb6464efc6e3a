// libwebpdemux, loaded at run time by the WebP decoder on its first
// animation: see main/library_loader.hpp.
#pragma once

#include <webp/demux.h>

#include "utils/expected.hpp"
#include "main/intake/image/intake_error.hpp"

namespace hueloom {

/// The libwebpdemux functions the WebP decoder calls for animations, each
/// with the type of its declaration in <webp/demux.h>. The header's inline initializers and
/// constructors call the *Internal functions with the header's ABI
/// version, and so does the decoder.
struct WebpDemuxLibrary {
  decltype(&::WebPAnimDecoderOptionsInitInternal) anim_decoder_options_init_internal;
  decltype(&::WebPAnimDecoderNewInternal) anim_decoder_new_internal;
  decltype(&::WebPAnimDecoderGetInfo) anim_decoder_get_info;
  decltype(&::WebPAnimDecoderGetNext) anim_decoder_get_next;
  decltype(&::WebPAnimDecoderDelete) anim_decoder_delete;
};

/// The shared object loaded for the WebP decoder.
inline constexpr const char* webp_demux_soname = "libwebpdemux.so.2";

/// libwebpdemux, loaded on the first call (once per process, safe from any thread)
/// and kept for the rest of the process; "Cannot load libwebpdemux.so.2: <loader's
/// reason>" on every call if it could not be loaded.
Expected<const WebpDemuxLibrary*, IntakeError> webp_demux_library();

}  // namespace hueloom
