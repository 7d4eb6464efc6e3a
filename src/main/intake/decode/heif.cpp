// The Heif decoder, on libheif (with the HEVC decoder it was built with):
// the primary image, with its crop, rotation and mirroring applied, in its
// own planes (YCbCr, monochrome or RGB), converted to 8-bit RGB or RGBA
// row by row straight into the sink, as libheif itself converts them. A
// single HEVC image is converted from libde265's picture, within the
// decode, with no copy by libheif.
#include "main/intake/decode/formats.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <libheif/heif.h>

#include "main/intake/decode/format_library.hpp"
#include "main/intake/decode/hevc_decoder.hpp"
#include "main/intake/decode/iso_items.hpp"
#include "main/intake/decode/library_text.hpp"

// libheif's functions, loaded on the first HEIF input.
/// The libheif functions the Heif decoder calls.
#define HUELOOM_HEIF_FUNCTIONS(X)                 \
  X(heif_init)                                    \
  X(heif_context_alloc)                           \
  X(heif_context_free)                            \
  X(heif_context_set_maximum_image_size_limit)    \
  X(heif_context_set_max_decoding_threads)        \
  X(heif_register_decoder)                        \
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
  X(heif_image_get_colorspace)                    \
  X(heif_image_get_chroma_format)                 \
  X(heif_image_get_bits_per_pixel_range)          \
  X(heif_image_has_channel)                       \
  X(heif_image_get_nclx_color_profile)            \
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
// libheif decodes a grid's tiles one a thread: their number bounds the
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

// libheif's YCbCr to RGB factors for the matrix coefficients of an nclx
// profile (BT.601's for those it has no factors of).
struct YcbcrFactors {
  float r_cr = 1.402f, g_cb = -0.344136f, g_cr = -0.714136f, b_cb = 1.772f;
};

YcbcrFactors factors_of(int matrix) {
  float kr = 0, kb = 0;
  switch (matrix) {
    case 1: kr = 0.2126f, kb = 0.0722f; break;
    case 4: kr = 0.30f, kb = 0.11f; break;
    case 5:
    case 6: kr = 0.299f, kb = 0.114f; break;
    case 7: kr = 0.212f, kb = 0.087f; break;
    case 9:
    case 10: kr = 0.2627f, kb = 0.0593f; break;
    default: return {};
  }
  return {2 * (-kr + 1), 2 * kb * (-kb + 1) / (kb + kr - 1), 2 * kr * (-kr + 1) / (kb + kr - 1), 2 * (-kb + 1)};
}

/// One plane of the decoded image.
struct Plane {
  const std::uint8_t* data = nullptr;
  std::size_t stride = 0;
  int bits = 8;
};

// The decoded image's planes and how libheif turns them into RGB: the
// nclx profile it carries (the container's, or the stream's), or full-range
// BT.601 without one; chroma taken from the nearest sample, as libheif
// does (x >> shift, y >> shift).
struct DecodedPlanes {
  enum class Kind { Ycbcr, Monochrome, Rgb } kind = Kind::Ycbcr;
  Plane first, second, third;  ///< Y, Cb, Cr; or R, G, B; or Y alone
  std::optional<Plane> alpha;
  int shift_x = 0, shift_y = 0;
  int matrix = 2;
  bool full_range = true;
  /// 8-bit full-range 4:2:0 in libheif's integer arithmetic, that of its
  /// interleaved RGB; its RGB planes are converted in single precision.
  bool integer_420 = true;
  YcbcrFactors factors;
};

/// A sample of `plane` at (x, y), of 8 bits or of up to 16 in two bytes.
inline int sample_at(const Plane& plane, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* row = plane.data + std::size_t{y} * plane.stride;
  if (plane.bits <= 8) return row[x];
  std::uint16_t value;
  std::memcpy(&value, row + 2 * std::size_t{x}, 2);
  return value;
}

/// A sample of `bits` bits as 8 bits, as libheif shortens them.
inline std::uint8_t to_8_bits(int value, int bits) {
  return static_cast<std::uint8_t>(bits > 8 ? value >> (bits - 8) : value);
}

inline int clip_int(int value, int most) {
  return std::clamp(value, 0, most);
}

/// libheif's rounding of a converted sample: halves up, then clamped.
inline int clip_float(float value, int most) {
  return std::clamp(static_cast<int>(static_cast<long>(value + 0.5f)), 0, most);
}

// Writes row `y` of `planes` into `out` as 8-bit RGB or RGBA, with
// libheif's arithmetic: the integer one of its 8-bit full-range 4:2:0
// path, the single-precision one of every other YCbCr input, the
// identity and YCgCo matrices as it has them.
void convert_row(const DecodedPlanes& planes, std::uint32_t width, std::uint32_t y, bool alpha, std::uint8_t* out) {
  const int bits = planes.first.bits, most = (1 << bits) - 1, half = 1 << (bits - 1);
  const std::size_t step = alpha ? 4 : 3;
  const std::uint32_t cy = y >> planes.shift_y;
  const bool integer_path = planes.integer_420 && planes.kind == DecodedPlanes::Kind::Ycbcr && bits == 8 &&
                            planes.shift_x == 1 && planes.shift_y == 1 && planes.full_range && planes.matrix != 0 &&
                            planes.matrix != 8 && planes.matrix != 11 && planes.matrix != 14;
  const YcbcrFactors& f = planes.factors;
  const int r_cr = static_cast<int>(std::lround(256 * f.r_cr)), g_cb = static_cast<int>(std::lround(256 * f.g_cb)),
            g_cr = static_cast<int>(std::lround(256 * f.g_cr)), b_cb = static_cast<int>(std::lround(256 * f.b_cb));
  for (std::uint32_t x = 0; x < width; ++x) {
    std::uint8_t* pixel = out + x * step;
    int r = 0, g = 0, b = 0;
    if (planes.kind == DecodedPlanes::Kind::Monochrome) {
      r = g = b = sample_at(planes.first, x, y);
    } else if (planes.kind == DecodedPlanes::Kind::Rgb) {
      r = sample_at(planes.first, x, y), g = sample_at(planes.second, x, y), b = sample_at(planes.third, x, y);
    } else {
      const std::uint32_t cx = x >> planes.shift_x;
      const int luma = sample_at(planes.first, x, y), blue = sample_at(planes.second, cx, cy),
                red = sample_at(planes.third, cx, cy);
      if (integer_path) {
        const int cb = blue - 128, cr = red - 128;
        r = clip_int(luma + ((r_cr * cr + 128) >> 8), 255);
        g = clip_int(luma + ((g_cb * cb + g_cr * cr + 128) >> 8), 255);
        b = clip_int(luma + ((b_cb * cb + 128) >> 8), 255);
      } else if (planes.matrix == 0 && planes.full_range) {
        r = red, g = luma, b = blue;
      } else if (planes.matrix == 0) {
        r = ((red * 219 + 128) >> 8) + 16, g = ((luma * 219 + 128) >> 8) + 16, b = ((blue * 219 + 128) >> 8) + 16;
      } else if (planes.matrix == 8) {
        const int cb = blue - half, cr = red - half;
        r = clip_int(luma - cb + cr, 255), g = clip_int(luma + cb, 255), b = clip_int(luma - cb - cr, 255);
      } else {
        float yv = static_cast<float>(luma), cb = static_cast<float>(blue - half), cr = static_cast<float>(red - half);
        if (!planes.full_range) {
          yv = (yv - static_cast<float>(16 << (bits - 8))) * 1.1689f;
          cb = cb * 1.1429f;
          cr = cr * 1.1429f;
        }
        r = clip_float(yv + f.r_cr * cr, most);
        g = clip_float(yv + f.g_cb * cb + f.g_cr * cr, most);
        b = clip_float(yv + f.b_cb * cb, most);
      }
    }
    pixel[0] = to_8_bits(r, bits);
    pixel[1] = to_8_bits(g, bits);
    pixel[2] = to_8_bits(b, bits);
    if (alpha) pixel[3] = planes.alpha ? to_8_bits(sample_at(*planes.alpha, x, y), planes.alpha->bits) : 255;
  }
}

/// The matrix and range of `nclx`, when there is one, into `planes` and
/// their factors; `nclx` is freed.
void set_matrix(heif_color_profile_nclx* nclx, DecodedPlanes& planes) {
  if (nclx != nullptr) {
    planes.matrix = nclx->matrix_coefficients;
    planes.full_range = nclx->full_range_flag != 0;
    heif().heif_nclx_color_profile_free(nclx);
  }
  planes.factors = factors_of(planes.matrix);
}

// The planes of `decoded`, checked against the size the sink was started
// with; nothing when libheif gave a layout this decoder does not convert.
std::optional<DecodedPlanes> planes_of(const heif_image* decoded, std::uint32_t width, std::uint32_t height) {
  const auto plane = [&](heif_channel channel, std::uint32_t plane_width, std::uint32_t plane_height,
                         Plane& out) -> bool {
    int stride = 0;
    out.data = heif().heif_image_get_plane_readonly(decoded, channel, &stride);
    out.bits = heif().heif_image_get_bits_per_pixel_range(decoded, channel);
    out.stride = static_cast<std::size_t>(std::max(stride, 0));
    const std::size_t sample = out.bits > 8 ? 2 : 1;
    return out.data != nullptr && out.bits >= 1 && out.bits <= 16 && out.stride >= plane_width * sample &&
           heif().heif_image_get_width(decoded, channel) >= static_cast<int>(plane_width) &&
           heif().heif_image_get_height(decoded, channel) >= static_cast<int>(plane_height);
  };
  DecodedPlanes planes;
  const heif_colorspace colorspace = heif().heif_image_get_colorspace(decoded);
  const heif_chroma chroma = heif().heif_image_get_chroma_format(decoded);
  if (colorspace == heif_colorspace_YCbCr &&
      (chroma == heif_chroma_420 || chroma == heif_chroma_422 || chroma == heif_chroma_444)) {
    planes.shift_x = chroma == heif_chroma_444 ? 0 : 1;
    planes.shift_y = chroma == heif_chroma_420 ? 1 : 0;
    const std::uint32_t chroma_width = (width + planes.shift_x) >> planes.shift_x,
                        chroma_height = (height + planes.shift_y) >> planes.shift_y;
    if (!plane(heif_channel_Y, width, height, planes.first) ||
        !plane(heif_channel_Cb, chroma_width, chroma_height, planes.second) ||
        !plane(heif_channel_Cr, chroma_width, chroma_height, planes.third) || planes.second.bits != planes.first.bits ||
        planes.third.bits != planes.first.bits) {
      return std::nullopt;
    }
    heif_color_profile_nclx* nclx = nullptr;
    if (heif().heif_image_get_nclx_color_profile(decoded, &nclx).code != heif_error_Ok) nclx = nullptr;
    set_matrix(nclx, planes);
  } else if (colorspace == heif_colorspace_monochrome && chroma == heif_chroma_monochrome) {
    planes.kind = DecodedPlanes::Kind::Monochrome;
    if (!plane(heif_channel_Y, width, height, planes.first)) return std::nullopt;
  } else if (colorspace == heif_colorspace_RGB && chroma == heif_chroma_444) {
    planes.kind = DecodedPlanes::Kind::Rgb;
    if (!plane(heif_channel_R, width, height, planes.first) || !plane(heif_channel_G, width, height, planes.second) ||
        !plane(heif_channel_B, width, height, planes.third) || planes.second.bits != planes.first.bits ||
        planes.third.bits != planes.first.bits) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  if (heif().heif_image_has_channel(decoded, heif_channel_Alpha) != 0) {
    Plane alpha;
    if (!plane(heif_channel_Alpha, width, height, alpha)) return std::nullopt;
    planes.alpha = alpha;
  }
  return planes;
}

// The planes of the plugin's `picture`, converted as libheif converts them
// to RGB planes: with the container's nclx profile where it has one, else
// the stream's; checked against the size the sink was started with.
std::optional<DecodedPlanes> planes_of(const HevcPicture& picture, const heif_image_handle* handle, std::uint32_t width,
                                       std::uint32_t height) {
  DecodedPlanes planes;
  const auto plane = [&](const HevcPlane& from, std::uint32_t plane_width, std::uint32_t plane_height,
                         Plane& out) -> bool {
    out = {from.data, from.stride, from.bits};
    const std::size_t sample = from.bits > 8 ? 2 : 1;
    return from.data != nullptr && from.bits >= 1 && from.bits <= 16 && from.stride >= plane_width * sample &&
           from.width >= static_cast<int>(plane_width) && from.height >= static_cast<int>(plane_height);
  };
  if (picture.chroma == heif_chroma_monochrome) {
    planes.kind = DecodedPlanes::Kind::Monochrome;
    return plane(picture.planes[0], width, height, planes.first) ? std::optional(planes) : std::nullopt;
  }
  if (picture.chroma != heif_chroma_420 && picture.chroma != heif_chroma_422 && picture.chroma != heif_chroma_444) {
    return std::nullopt;
  }
  planes.shift_x = picture.chroma == heif_chroma_444 ? 0 : 1;
  planes.shift_y = picture.chroma == heif_chroma_420 ? 1 : 0;
  const std::uint32_t chroma_width = (width + planes.shift_x) >> planes.shift_x,
                      chroma_height = (height + planes.shift_y) >> planes.shift_y;
  if (!plane(picture.planes[0], width, height, planes.first) ||
      !plane(picture.planes[1], chroma_width, chroma_height, planes.second) ||
      !plane(picture.planes[2], chroma_width, chroma_height, planes.third)) {
    return std::nullopt;
  }
  planes.integer_420 = false;  // as libheif converts it to the RGB planes it would hand on
  planes.matrix = picture.matrix;
  planes.full_range = picture.full_range;
  heif_color_profile_nclx* nclx = nullptr;
  if (heif().heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok) nclx = nullptr;
  set_matrix(nclx, planes);
  return planes;
}

/// Writes every row of `planes` into `sink`.
void convert_rows(const DecodedPlanes& planes, std::uint32_t width, std::uint32_t height, bool alpha, RowSink& sink) {
  RowWriter writer(sink);
  for (std::uint32_t y = 0; y < height; ++y) {
    convert_row(planes, width, y, alpha, writer.row());
    writer.next();
  }
  writer.flush();
}

/// The bytes of the planes of `planes`, `height` rows each at its stride.
std::uint64_t plane_bytes(const DecodedPlanes& planes, std::uint32_t height) {
  const std::uint64_t chroma_height = (std::uint64_t{height} + planes.shift_y) >> planes.shift_y;
  std::uint64_t bytes = planes.first.stride * std::uint64_t{height};
  if (planes.kind == DecodedPlanes::Kind::Ycbcr) bytes += (planes.second.stride + planes.third.stride) * chroma_height;
  if (planes.kind == DecodedPlanes::Kind::Rgb) bytes += (planes.second.stride + planes.third.stride) * height;
  if (planes.alpha) bytes += planes.alpha->stride * std::uint64_t{height};
  return bytes;
}

// What libheif holds at most while it decodes: libde265's picture and the
// copy it makes of it to apply the sample-adaptive offset (each counted as
// three full planes, 4:4:4 being the most a chroma format takes, with the
// alpha plane), and its tables of the picture's blocks (measured at about
// two bytes a pixel). A single HEVC image is converted from that picture,
// and nothing more is held (the child's peak on the 48 MP photo: 200 MB,
// at the offset, of 384 MB charged). Any other image is copied into
// libheif's planes once the offset's copy is gone and converted by libheif
// to RGB planes beside them (at most six bytes a pixel); only the RGB
// planes are left (plane_bytes()).
std::uint64_t decoding_bytes(const heif_image_handle* handle, bool alpha) {
  const std::uint64_t pixels = std::uint64_t{static_cast<std::uint32_t>(heif().heif_image_handle_get_width(handle))} *
                               static_cast<std::uint32_t>(heif().heif_image_handle_get_height(handle));
  const std::uint64_t sample = heif().heif_image_handle_get_luma_bits_per_pixel(handle) > 8 ? 2 : 1;
  return 2 * pixels * (alpha ? 4 : 3) * sample + 2 * pixels;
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
// size before libheif decodes: the primary image is decoded whole by
// libheif, in its own planes, within the memory budget, then converted
// row by row into the sink.
SinkResult load_heif_library() {
  HUELOOM_TRY_VOID(load_format_library<HeifLibrary>());
  (void)load_hevc_library();  // without it, libheif's own HEVC plugin decodes
  static const bool initialized = (heif().heif_init(nullptr), true);
  (void)initialized;
  return std::monostate{};
}

SinkResult decode_heif(std::span<const std::uint8_t> bytes, RowSink& sink) {
  HUELOOM_TRY_VOID(load_heif_library());
  // libheif decodes a grid to the grid's own size, not to the size its
  // ispe declares: both are checked, that one here.
  const std::optional<IsoItems> items = scan_iso_items(bytes);
  if (items) {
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

  // The declared size (after rotation) starts the sink, and what libheif
  // holds while it decodes is charged, before decoding.
  const bool alpha = heif().heif_image_handle_has_alpha_channel(handle.get()) != 0;
  const PixelLayout layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  const int width = heif().heif_image_handle_get_width(handle.get()),
            height = heif().heif_image_handle_get_height(handle.get());
  if (width <= 0 || height <= 0) return Unexpected{format_error(ImageFormat::Heif, "image has a zero side")};
  if (sink.wants_profile()) sink.set_profile(color_profile(handle.get()));
  const auto image_width = static_cast<std::uint32_t>(width), image_height = static_cast<std::uint32_t>(height);
  HUELOOM_TRY_VOID(sink.start(image_width, image_height, layout));
  const std::uint64_t charged = decoding_bytes(handle.get(), alpha);
  HUELOOM_TRY_VOID(sink.charge(charged));

  std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif().heif_decoding_options_alloc());
  if (!options) return Unexpected{insufficient_memory_error()};
  options->strict_decoding = 1;  // damaged data is an error, not a best effort
  // A grid's tiles are decoded on the input's share of the processors, by
  // libheif; a single image by libde265's worker threads.
  const int threads = static_cast<int>(sink.limits().decode_threads());
  heif().heif_context_set_max_decoding_threads(context.get(), threads);
  if (load_hevc_library()) heif().heif_register_decoder(context.get(), &threaded_hevc_plugin());
  // A single HEVC image that libheif would hand on as decoded goes from
  // libde265's planes straight into the sink (libheif would convert it to
  // RGB planes of its own first); any other is converted from libheif's.
  const bool straight =
      items && items->primary_hevc && !items->primary_grid && !items->transformed && !items->alpha && !alpha;
  bool unexpected_layout = false;
  std::uint64_t still_charged = charged;
  std::unique_ptr<heif_image, ImageDeleter> decoded;
  {
    const HevcThreads hevc_threads(threads);
    std::optional<HevcPictureTaker> taker;
    if (straight) {
      const auto convert = [&](const HevcPicture& picture) {
        const std::optional<DecodedPlanes> planes = planes_of(picture, handle.get(), image_width, image_height);
        if (planes) {
          // The offset's copy is gone: libde265 holds the picture and its
          // tables while it is converted.
          std::uint64_t converting = 2 * std::uint64_t{image_width} * image_height;
          for (const HevcPlane& plane : picture.planes)
            converting += plane.stride * static_cast<std::uint32_t>(plane.height);
          if (converting < still_charged) {
            sink.hold().give_back(still_charged - converting);
            still_charged = converting;
          }
          convert_rows(*planes, image_width, image_height, alpha, sink);
        } else {
          unexpected_layout = true;
        }
      };
      // libheif has copied the image's data, and libde265 its NAL units:
      // the file's bytes can go while libde265 decodes.
      taker.emplace(convert, [&] { sink.encoded_bytes_done(); });
    }
    heif_image* raw_image = nullptr;
    error = heif().heif_decode_image(handle.get(), &raw_image, heif_colorspace_undefined, heif_chroma_undefined,
                                     options.get());
    decoded.reset(raw_image);
    if (taker && taker->taken()) {
      if (unexpected_layout) return Unexpected{format_error(ImageFormat::Heif, "unexpected decoded image layout")};
      if (error.code != heif_error_Ok) return Unexpected{heif_failure(error)};
      sink.hold().give_back(still_charged);  // every row is in the sink; libde265's picture is gone
      return std::monostate{};
    }
  }
  if (error.code != heif_error_Ok) return Unexpected{heif_failure(error)};
  const std::optional<DecodedPlanes> planes = planes_of(decoded.get(), image_width, image_height);
  if (!planes) return Unexpected{format_error(ImageFormat::Heif, "unexpected decoded image layout")};
  // The HEVC decoder's picture is gone: only libheif's planes are held.
  const std::uint64_t held = plane_bytes(*planes, image_height);
  if (held < charged) sink.hold().give_back(charged - held);
  convert_rows(*planes, image_width, image_height, alpha, sink);
  return std::monostate{};
}

}  // namespace hueloom
