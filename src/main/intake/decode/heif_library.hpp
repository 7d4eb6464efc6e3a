// libheif's functions, loaded on the first HEIF input.
#pragma once

#include <libheif/heif.h>

#include "main/intake/decode/format_library.hpp"

/// The libheif functions the Heif decoder calls.
#define HUELOOM_HEIF_FUNCTIONS(X)               \
  X(heif_init)                                  \
  X(heif_context_alloc)                         \
  X(heif_context_free)                          \
  X(heif_context_set_maximum_image_size_limit)  \
  X(heif_context_read_from_memory_without_copy) \
  X(heif_context_get_primary_image_handle)      \
  X(heif_image_handle_release)                  \
  X(heif_image_handle_has_alpha_channel)        \
  X(heif_image_handle_get_width)                \
  X(heif_image_handle_get_height)               \
  X(heif_image_handle_get_luma_bits_per_pixel)  \
  X(heif_decoding_options_alloc)                \
  X(heif_decoding_options_free)                 \
  X(heif_decode_image)                          \
  X(heif_image_release)                         \
  X(heif_image_get_plane_readonly)              \
  X(heif_image_get_width)                       \
  X(heif_image_get_height)

namespace hueloom {

/// libheif's table (HeifLibrary) and heif().
HUELOOM_FORMAT_LIBRARY(HeifLibrary, heif, "libheif.so.1", HUELOOM_HEIF_FUNCTIONS)

}  // namespace hueloom
