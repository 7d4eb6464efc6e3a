// libstb, loaded at run time by the Tga decoder on its first input: see
// main/library_loader.hpp.
#pragma once

#include <stb_image.h>

#include "utils/expected.hpp"
#include "main/intake/image/intake_error.hpp"

namespace hueloom {

/// The libstb functions the Tga decoder calls, each with the type of its
/// declaration in <stb_image.h>.
struct StbLibrary {
  decltype(&::stbi_load_from_callbacks) load_from_callbacks;
  decltype(&::stbi_image_free) image_free;
  decltype(&::stbi_failure_reason) failure_reason;
};

/// The shared object loaded for the Tga decoder.
inline constexpr const char* stb_soname = "libstb.so.0";

/// libstb, loaded on the first call (once per process, safe from any thread)
/// and kept for the rest of the process; "Cannot load libstb.so.0: <loader's
/// reason>" on every call if it could not be loaded.
Expected<const StbLibrary*, IntakeError> stb_library();

}  // namespace hueloom
