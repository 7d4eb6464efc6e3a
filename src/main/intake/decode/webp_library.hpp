// libwebp, loaded at run time by the WebP decoder on its first input: see
// main/library_loader.hpp.
#pragma once

#include <webp/decode.h>

#include "utils/expected.hpp"
#include "main/intake/image/intake_error.hpp"

namespace hueloom {

/// The libwebp functions the WebP decoder calls, each with the type of its
/// declaration in <webp/decode.h>. The header's inline initializers and
/// constructors call the *Internal functions with the header's ABI
/// version, and so does the decoder.
struct WebpLibrary {
  decltype(&::WebPGetFeaturesInternal) get_features_internal;
  decltype(&::WebPInitDecoderConfigInternal) init_decoder_config_internal;
  decltype(&::WebPDecode) decode;
  decltype(&::WebPFreeDecBuffer) free_dec_buffer;
};

/// The shared object loaded for the WebP decoder.
inline constexpr const char* webp_soname = "libwebp.so.7";

/// libwebp, loaded on the first call (once per process, safe from any thread)
/// and kept for the rest of the process; "Cannot load libwebp.so.7: <loader's
/// reason>" on every call if it could not be loaded.
Expected<const WebpLibrary*, IntakeError> webp_library();

}  // namespace hueloom
