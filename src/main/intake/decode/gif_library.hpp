// giflib, loaded at run time by the Gif decoder on its first input: see
// main/library_loader.hpp.
#pragma once

#include <gif_lib.h>

#include "utils/expected.hpp"
#include "main/intake/image/intake_error.hpp"

namespace hueloom {

/// The giflib functions the Gif decoder calls, each with the type of its
/// declaration in <gif_lib.h>.
struct GifLibrary {
  decltype(&::DGifOpen) open;
  decltype(&::DGifCloseFile) close_file;
  decltype(&::GifErrorString) error_string;
  decltype(&::DGifGetRecordType) get_record_type;
  decltype(&::DGifGetImageDesc) get_image_desc;
  decltype(&::DGifGetLine) get_line;
  decltype(&::DGifGetExtension) get_extension;
  decltype(&::DGifGetExtensionNext) get_extension_next;
  decltype(&::DGifExtensionToGCB) extension_to_gcb;
};

/// The shared object loaded for the Gif decoder.
inline constexpr const char* gif_soname = "libgif.so.7";

/// giflib, loaded on the first call (once per process, safe from any thread)
/// and kept for the rest of the process; "Cannot load libgif.so.7: <loader's
/// reason>" on every call if it could not be loaded.
Expected<const GifLibrary*, IntakeError> gif_library();

}  // namespace hueloom
