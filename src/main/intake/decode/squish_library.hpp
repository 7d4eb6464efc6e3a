// libsquish, loaded at run time by the Dds decoder on its first input: see
// main/library_loader.hpp.
#pragma once

#include <squish.h>

#include "utils/expected.hpp"
#include "main/intake/image/intake_error.hpp"

namespace hueloom {

/// The libsquish functions the Dds decoder calls, each with the type of its
/// declaration in <squish.h>. DecompressImage is overloaded: the cast picks
/// the declaration without a pitch, and fails to compile should it change.
struct SquishLibrary {
  decltype(static_cast<void (*)(squish::u8*, int, int, const void*, int)>(&squish::DecompressImage))
      decompress_image;
};

/// The shared object loaded for the Dds decoder.
inline constexpr const char* squish_soname = "libsquish.so.0";

/// libsquish, loaded on the first call (once per process, safe from any
/// thread) and kept for the rest of the process; "Cannot load
/// libsquish.so.0: <loader's reason>" on every call if it could not be
/// loaded.
Expected<const SquishLibrary*, IntakeError> squish_library();

}  // namespace hueloom
