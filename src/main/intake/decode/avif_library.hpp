// libavif's functions, loaded on the first AVIF input.
#pragma once

#include <avif/avif.h>

#include "main/intake/decode/format_library.hpp"

/// The libavif functions the Avif decoder calls.
#define HUELOOM_AVIF_FUNCTIONS(X) \
  X(avifDecoderCreate)            \
  X(avifDecoderDestroy)           \
  X(avifDecoderSetIOMemory)       \
  X(avifDecoderParse)             \
  X(avifDecoderNextImage)         \
  X(avifRGBImageSetDefaults)      \
  X(avifImageYUVToRGB)            \
  X(avifResultToString)

namespace hueloom {

/// libavif's table (AvifLibrary) and avif().
HUELOOM_FORMAT_LIBRARY(AvifLibrary, avif, "libavif.so.15", HUELOOM_AVIF_FUNCTIONS)

}  // namespace hueloom
