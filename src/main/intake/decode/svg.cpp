// The Svg decoder, on librsvg and cairo: the document is rendered onto a
// transparent canvas whose longer side is 512 pixels, the sampled size, so
// the image needs no resampling. No base location is given, so the
// document cannot load other files, and librsvg keeps its default limits
// on the XML it parses.
#include "main/intake/decode/formats.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include "main/intake/decode/format_library.hpp"
#include "main/intake/decode/library_text.hpp"

// librsvg's and cairo's functions, loaded on the first SVG input.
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

namespace {

constexpr std::uint32_t render_side = 512;

struct HandleDeleter {
  void operator()(RsvgHandle* handle) const { rsvg().g_object_unref(handle); }
};
struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo().cairo_surface_destroy(surface); }
};
struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo().cairo_destroy(cr); }
};

IntakeError svg_error(GError* error, const char* fallback) {
  const std::string text = library_text(error != nullptr ? error->message : nullptr, fallback);
  if (error != nullptr) rsvg().g_error_free(error);
  return format_error(ImageFormat::Svg, text);
}

/// The document's width and height in pixels, from its width and height
/// or else its view box; nothing when it has neither.
std::optional<std::pair<double, double>> document_size(RsvgHandle* handle) {
  double width = 0, height = 0;
  if (rsvg().rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) == FALSE || !(width > 0 && height > 0)) {
    gboolean has_viewbox = FALSE;
    RsvgRectangle viewbox{};
    rsvg().rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &has_viewbox, &viewbox);
    if (has_viewbox == FALSE) return std::nullopt;
    width = viewbox.width;
    height = viewbox.height;
  }
  if (!(width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height))) return std::nullopt;
  return std::pair{width, height};
}

/// The canvas: render_side on the longer side, the other in proportion,
/// rounded, at least 1.
std::pair<std::uint32_t, std::uint32_t> canvas_size(double width, double height) {
  const double ratio = std::min(width, height) / std::max(width, height);
  const auto shorter = static_cast<std::uint32_t>(std::max(1.0, std::round(render_side * ratio)));
  return width >= height ? std::pair{render_side, shorter} : std::pair{shorter, render_side};
}

// Cairo's pixels are premultiplied 32-bit words, alpha in the top byte;
// the image takes them as straight RGBA bytes.
void copy_unpremultiplied(cairo_surface_t* surface, DecodedImage& image) {
  const unsigned char* data = cairo().cairo_image_surface_get_data(surface);
  const auto stride = static_cast<std::size_t>(cairo().cairo_image_surface_get_stride(surface));
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    std::uint8_t* out = image.data.data() + std::size_t{y} * image.width * 4;
    for (std::uint32_t x = 0; x < image.width; ++x, out += 4) {
      const std::uint32_t p = row[x];
      const std::uint32_t a = p >> 24;
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t v = (p >> (16 - 8 * c)) & 0xFF;
        out[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (v * 255 + a / 2) / a));
      }
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
}

}  // namespace

// Renders SVG data held in memory into `sink`, as decode_svg() does: the
// sink is started with the canvas size once the document is parsed, and
// the canvas is held whole.
SinkResult load_svg_libraries() {
  HUELOOM_TRY_VOID(load_format_library<RsvgLibrary>());
  HUELOOM_TRY_VOID(load_format_library<CairoLibrary>());
  return std::monostate{};
}

SinkResult decode_svg(std::span<const std::uint8_t> bytes, RowSink& sink) {
  HUELOOM_TRY_VOID(load_svg_libraries());
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, HandleDeleter> handle(
      rsvg().rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error));
  if (!handle) return Unexpected{svg_error(error, "not an SVG document")};
  const auto size = document_size(handle.get());
  if (!size) return Unexpected{format_error(ImageFormat::Svg, "the document has neither a size nor a view box")};
  const auto [width, height] = canvas_size(size->first, size->second);
  // Cairo's canvas, beside the image: four bytes a pixel.
  HUELOOM_TRY_VOID(sink.start(width, height, PixelLayout::Rgba8));
  HUELOOM_TRY(image, sink.hold_image(std::uint64_t{width} * height * 4));

  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
  if (cairo().cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return Unexpected{insufficient_memory_error()};
  }
  {
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo().cairo_create(surface.get()));
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    if (rsvg().rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error) == FALSE) {
      return Unexpected{svg_error(error, "cannot render the document")};
    }
  }
  cairo().cairo_surface_flush(surface.get());
  copy_unpremultiplied(surface.get(), image);
  sink.put_image(std::move(image));
  return std::monostate{};
}

}  // namespace hueloom
