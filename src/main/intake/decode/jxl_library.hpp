// libjxl's functions, loaded on the first JPEG XL input.
#pragma once

#include <jxl/decode.h>

#include "main/intake/decode/format_library.hpp"

/// The libjxl functions the Jxl decoder calls.
#define HUELOOM_JXL_FUNCTIONS(X)  \
  X(JxlDecoderCreate)             \
  X(JxlDecoderDestroy)            \
  X(JxlDecoderSubscribeEvents)    \
  X(JxlDecoderSetInput)           \
  X(JxlDecoderProcessInput)       \
  X(JxlDecoderGetBasicInfo)       \
  X(JxlDecoderImageOutBufferSize) \
  X(JxlDecoderSetImageOutBuffer)

namespace hueloom {

/// libjxl's table (JxlLibrary) and jxl().
HUELOOM_FORMAT_LIBRARY(JxlLibrary, jxl, "libjxl.so.0.7", HUELOOM_JXL_FUNCTIONS)

}  // namespace hueloom
