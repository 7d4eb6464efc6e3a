// librsvg's and cairo's functions, loaded on the first SVG input.
#pragma once

#include <cairo.h>
#include <librsvg/rsvg.h>

#include "main/intake/decode/format_library.hpp"

/// The librsvg functions the Svg decoder calls, and the two of GLib's
/// (found through librsvg, which needs GLib) that free what librsvg returns.
#define HUELOOM_RSVG_FUNCTIONS(X)             \
  X(rsvg_handle_new_from_data)                \
  X(rsvg_handle_get_intrinsic_size_in_pixels) \
  X(rsvg_handle_get_intrinsic_dimensions)     \
  X(rsvg_handle_render_document)              \
  X(g_object_unref)                           \
  X(g_error_free)

/// The cairo functions the Svg decoder calls.
#define HUELOOM_CAIRO_FUNCTIONS(X)  \
  X(cairo_image_surface_create)     \
  X(cairo_surface_status)           \
  X(cairo_surface_flush)            \
  X(cairo_surface_destroy)          \
  X(cairo_image_surface_get_data)   \
  X(cairo_image_surface_get_stride) \
  X(cairo_create)                   \
  X(cairo_destroy)

namespace hueloom {

/// librsvg's table (RsvgLibrary) and rsvg().
HUELOOM_FORMAT_LIBRARY(RsvgLibrary, rsvg, "librsvg-2.so.2", HUELOOM_RSVG_FUNCTIONS)

/// cairo's table (CairoLibrary) and cairo().
HUELOOM_FORMAT_LIBRARY(CairoLibrary, cairo, "libcairo.so.2", HUELOOM_CAIRO_FUNCTIONS)

}  // namespace hueloom
