// The Heif decoder, on libheif (with the HEVC decoder it was built with):
// the primary image, with its crop, rotation and mirroring applied, to
// 8-bit RGB or RGBA.
#include "main/intake/decode/formats.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <libheif/heif.h>

#include "main/intake/decode/format_library.hpp"
#include "main/intake/decode/iso_items.hpp"
#include "main/intake/decode/library_text.hpp"

// libheif's functions, loaded on the first HEIF input.
/// The libheif functions the Heif decoder calls.
#define HUELOOM_HEIF_FUNCTIONS(X)                 \
  X(heif_init)                                    \
  X(heif_context_alloc)                           \
  X(heif_context_free)                            \
  X(heif_context_set_maximum_image_size_limit)    \
  X(heif_context_read_from_memory_without_copy)   \
  X(heif_context_get_primary_image_handle)        \
  X(heif_image_handle_release)                    \
  X(heif_image_handle_has_alpha_channel)          \
  X(heif_image_handle_get_width)                  \
  X(heif_image_handle_get_height)                 \
  X(heif_image_handle_get_luma_bits_per_pixel)    \
  X(heif_decoding_options_alloc)                  \
  X(heif_decoding_options_free)                   \
  X(heif_decode_image)                            \
  X(heif_image_release)                           \
  X(heif_image_get_plane_readonly)                \
  X(heif_image_get_width)                         \
  X(heif_image_get_height)                        \
  X(heif_image_handle_get_color_profile_type)     \
  X(heif_image_handle_get_raw_color_profile_size) \
  X(heif_image_handle_get_raw_color_profile)      \
  X(heif_image_handle_get_nclx_color_profile)     \
  X(heif_nclx_color_profile_free)

namespace hueloom {

/// libheif's table (HeifLibrary) and heif().
HUELOOM_FORMAT_LIBRARY(HeifLibrary, heif, "libheif.so.1", HUELOOM_HEIF_FUNCTIONS)

namespace {

// libheif's own bound on a side, checked while it reads the container;
// the decode bound on the whole image is checked before decoding.
constexpr int max_side = 1 << 16;
// libheif decodes a grid's tiles one at a time: their number bounds the
// work, not the memory.
constexpr std::uint32_t max_tiles = 4096;

struct ContextDeleter {
  void operator()(heif_context* context) const { heif().heif_context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const { heif().heif_image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(heif_image* image) const { heif().heif_image_release(image); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* options) const { heif().heif_decoding_options_free(options); }
};

IntakeError heif_failure(const heif_error& error) {
  if (error.code == heif_error_Memory_allocation_error) return insufficient_memory_error();
  return format_error(ImageFormat::Heif, library_text(error.message, ""));
}

// Copies the interleaved plane of `decoded` row by row into `image`.
std::optional<IntakeError> copy_plane(const heif_image* decoded, DecodedImage& image) {
  int stride = 0;
  const std::uint8_t* plane = heif().heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
  const std::size_t row = std::size_t{image.width} * static_cast<std::size_t>(channel_count(image.layout));
  if (plane == nullptr || stride < 0 || static_cast<std::size_t>(stride) < row ||
      heif().heif_image_get_width(decoded, heif_channel_interleaved) != static_cast<int>(image.width) ||
      heif().heif_image_get_height(decoded, heif_channel_interleaved) != static_cast<int>(image.height)) {
    return format_error(ImageFormat::Heif, "unexpected decoded image layout");
  }
  for (std::uint32_t y = 0; y < image.height; ++y) {
    std::memcpy(image.data.data() + y * row, plane + std::size_t{y} * static_cast<std::size_t>(stride), row);
  }
  return std::nullopt;
}

// What libheif holds beside the frame while it decodes: the decoded
// picture and its YCbCr copy (counted as two full planes at 4:4:4, the
// most a chroma format takes) and the interleaved RGB image converted from
// them.
std::uint64_t library_bytes(const heif_image_handle* handle, PixelLayout layout) {
  const std::uint64_t pixels = std::uint64_t{static_cast<std::uint32_t>(heif().heif_image_handle_get_width(handle))} *
                               static_cast<std::uint32_t>(heif().heif_image_handle_get_height(handle));
  const std::uint64_t sample = heif().heif_image_handle_get_luma_bits_per_pixel(handle) > 8 ? 2 : 1;
  return pixels * (4 * sample + static_cast<std::uint64_t>(channel_count(layout)));
}

/// A code point of an nclx profile as one byte.
std::uint8_t code_point(int value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// The primary image's ICC profile, or its nclx code points; none without
// either, or when libheif cannot give them.
ColorProfile color_profile(const heif_image_handle* handle) {
  const heif_color_profile_type type = heif().heif_image_handle_get_color_profile_type(handle);
  if (type == heif_color_profile_type_rICC || type == heif_color_profile_type_prof) {
    std::vector<std::uint8_t> icc(heif().heif_image_handle_get_raw_color_profile_size(handle));
    if (icc.empty() || heif().heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok) {
      return {};
    }
    return ColorProfile::of_icc(icc.data(), icc.size());
  }
  heif_color_profile_nclx* nclx = nullptr;
  if (type != heif_color_profile_type_nclx ||
      heif().heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || nclx == nullptr) {
    return {};
  }
  const Cicp cicp{code_point(nclx->color_primaries), code_point(nclx->transfer_characteristics),
                  code_point(nclx->matrix_coefficients)};
  heif().heif_nclx_color_profile_free(nclx);
  return ColorProfile::of_cicp(cicp);
}

}  // namespace

// Decodes HEIF data held in memory into `sink`, started with the declared
// size before libheif decodes: the primary image is decoded whole, into a
// held image, within the memory budget with libheif's own planes.
SinkResult load_heif_library() {
  HUELOOM_TRY_VOID(load_format_library<HeifLibrary>());
  static const bool initialized = (heif().heif_init(nullptr), true);
  (void)initialized;
  return std::monostate{};
}

SinkResult decode_heif(std::span<const std::uint8_t> bytes, RowSink& sink) {
  HUELOOM_TRY_VOID(load_heif_library());
  // libheif decodes a grid to the grid's own size, not to the size its
  // ispe declares: both are checked, that one here.
  if (const std::optional<IsoItems> items = scan_iso_items(bytes)) {
    if (auto refused = check_iso_items(*items, "Heif", max_tiles, sink.limits().max_pixels)) {
      return Unexpected{*refused};
    }
  }
  std::unique_ptr<heif_context, ContextDeleter> context(heif().heif_context_alloc());
  if (!context) return Unexpected{insufficient_memory_error()};
  heif().heif_context_set_maximum_image_size_limit(context.get(), max_side);
  heif_error error =
      heif().heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr);
  if (error.code != heif_error_Ok) return Unexpected{heif_failure(error)};
  heif_image_handle* raw_handle = nullptr;
  error = heif().heif_context_get_primary_image_handle(context.get(), &raw_handle);
  if (error.code != heif_error_Ok) return Unexpected{heif_failure(error)};
  std::unique_ptr<heif_image_handle, HandleDeleter> handle(raw_handle);

  // The declared size (after rotation) starts the sink, and the frame is
  // held within the budget, before decoding.
  const bool alpha = heif().heif_image_handle_has_alpha_channel(handle.get()) != 0;
  const PixelLayout layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  const int width = heif().heif_image_handle_get_width(handle.get()),
            height = heif().heif_image_handle_get_height(handle.get());
  if (width <= 0 || height <= 0) return Unexpected{format_error(ImageFormat::Heif, "image has a zero side")};
  if (sink.wants_profile()) sink.set_profile(color_profile(handle.get()));
  HUELOOM_TRY_VOID(sink.start(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), layout));
  HUELOOM_TRY(image, sink.hold_image(library_bytes(handle.get(), layout)));

  std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif().heif_decoding_options_alloc());
  if (!options) return Unexpected{insufficient_memory_error()};
  options->convert_hdr_to_8bit = 1;
  options->strict_decoding = 1;  // damaged data is an error, not a best effort
  heif_image* raw_image = nullptr;
  error = heif().heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                                   alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
  std::unique_ptr<heif_image, ImageDeleter> decoded(raw_image);
  if (error.code != heif_error_Ok) return Unexpected{heif_failure(error)};
  if (auto failure = copy_plane(decoded.get(), image)) return Unexpected{*failure};
  decoded.reset();
  sink.put_image(std::move(image));
  return std::monostate{};
}

}  // namespace hueloom
