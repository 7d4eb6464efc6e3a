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
#include <string_view>
#include <utility>
#include <vector>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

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

/// The most text an svgz document may inflate to.
constexpr std::size_t max_inflated_bytes = 32u << 20;

bool is_gzip(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

/// The text of an svgz document, inflated with zlib: "Image is too large"
/// past max_inflated_bytes, a format error for damaged data.
Expected<std::vector<std::uint8_t>, IntakeError> inflate_svgz(std::span<const std::uint8_t> bytes) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return Unexpected{insufficient_memory_error()};
  std::vector<std::uint8_t> text;
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
  int status = Z_OK;
  while (status == Z_OK) {
    if (text.size() >= max_inflated_bytes) {
      inflateEnd(&stream);
      return Unexpected{too_large_error()};
    }
    const std::size_t at = text.size();
    text.resize(std::min(max_inflated_bytes, at + (1u << 20)));
    stream.next_out = text.data() + at;
    stream.avail_out = static_cast<uInt>(text.size() - at);
    status = inflate(&stream, Z_NO_FLUSH);
    text.resize(text.size() - stream.avail_out);
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;  // ended early
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return Unexpected{format_error(ImageFormat::Svg, "damaged svgz data")};
  return text;
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_lower(std::string_view text, std::size_t at, std::string_view lower_prefix) {
  if (text.size() - at < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    if (lower(text[at + i]) != lower_prefix[i]) return false;
  }
  return true;
}

// librsvg hands a data: URI to whichever gdk-pixbuf loader takes its bytes
// (TGA, XPM, ICO, TIFF, ... and SVG again, unbounded): only PNG and JPEG
// are let through. A URI is a "data:" that opens an attribute value or a
// CSS url(), after optional spaces.
std::optional<IntakeError> check_data_uris(std::string_view text) {
  for (std::size_t at = 0; (at = text.find(':', at)) != std::string_view::npos; ++at) {
    if (at < 4 || !starts_with_lower(text, at - 4, "data")) continue;
    std::size_t before = at - 4;
    while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t' || text[before - 1] == '\n' ||
                          text[before - 1] == '\r')) {
      --before;
    }
    if (before == 0 || (text[before - 1] != '"' && text[before - 1] != '\'' && text[before - 1] != '(')) continue;
    std::size_t type = at + 1;
    while (type < text.size() && text[type] == ' ') ++type;
    bool allowed = false;
    for (const std::string_view mime : {"image/png", "image/jpeg", "image/jpg"}) {
      const std::size_t end = type + mime.size();
      if (starts_with_lower(text, type, mime) && end < text.size() && (text[end] == ';' || text[end] == ',')) {
        allowed = true;
      }
    }
    if (!allowed) return unsupported_feature(ImageFormat::Svg, "data: images other than PNG and JPEG");
  }
  return std::nullopt;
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
  std::vector<std::uint8_t> inflated;
  if (is_gzip(bytes)) {
    HUELOOM_TRY(text, inflate_svgz(bytes));
    inflated = std::move(text);
    bytes = inflated;
  }
  if (auto refused = check_data_uris({reinterpret_cast<const char*>(bytes.data()), bytes.size()})) {
    return Unexpected{*refused};
  }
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
