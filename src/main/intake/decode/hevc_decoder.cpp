// libde265 behind libheif's decoder-plugin interface: the image's NAL units
// in, its last picture out as a libheif image in the picture's own planes
// (YCbCr or monochrome) with the stream's colour code points, as libheif's
// own plugin for libde265 gives it, but with worker threads for the
// stream's wavefronts, tiles and slices.
#include "main/intake/decode/hevc_decoder.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include <libde265/de265.h>

#include "main/intake/decode/format_library.hpp"

/// The libde265 functions the plugin calls.
#define HUELOOM_DE265_FUNCTIONS(X)            \
  X(de265_new_decoder)                        \
  X(de265_free_decoder)                       \
  X(de265_start_worker_threads)               \
  X(de265_push_NAL)                           \
  X(de265_flush_data)                         \
  X(de265_decode)                             \
  X(de265_get_next_picture)                   \
  X(de265_release_next_picture)               \
  X(de265_get_chroma_format)                  \
  X(de265_get_bits_per_pixel)                 \
  X(de265_get_image_width)                    \
  X(de265_get_image_height)                   \
  X(de265_get_image_plane)                    \
  X(de265_get_image_colour_primaries)         \
  X(de265_get_image_transfer_characteristics) \
  X(de265_get_image_matrix_coefficients)      \
  X(de265_get_image_full_range_flag)

// libheif's functions the plugin makes its images with, from the object
// the Heif decoder has loaded.
/// The libheif functions the HEVC plugin calls.
#define HUELOOM_HEVC_HEIF_FUNCTIONS(X)                    \
  X(heif_image_create)                                    \
  X(heif_image_add_plane)                                 \
  X(heif_image_get_plane)                                 \
  X(heif_image_release)                                   \
  X(heif_nclx_color_profile_alloc)                        \
  X(heif_nclx_color_profile_free)                         \
  X(heif_nclx_color_profile_set_color_primaries)          \
  X(heif_nclx_color_profile_set_transfer_characteristics) \
  X(heif_nclx_color_profile_set_matrix_coefficients)      \
  X(heif_image_set_nclx_color_profile)

namespace hueloom {

/// libde265's table (De265Library) and de265().
HUELOOM_FORMAT_LIBRARY(De265Library, de265, "libde265.so.0", HUELOOM_DE265_FUNCTIONS)
/// libheif's functions for the plugin (HevcHeifLibrary) and hevc_heif().
HUELOOM_FORMAT_LIBRARY(HevcHeifLibrary, hevc_heif, "libheif.so.1", HUELOOM_HEVC_HEIF_FUNCTIONS)

namespace {

// Above libheif's own plugin for libde265 (100).
constexpr int plugin_priority = 200;

// Zero worker threads is never stored here: the default is 1 and HevcThreads clamps what it sets.
// Each thread has its own copy, so a thread libheif starts itself sees 1 even while a HevcThreads
// object lives on the thread that called libheif.
thread_local int decoder_threads = 1;

// The state behind the void pointer that libheif passes back to the plugin's functions. It owns
// `context`, which new_decoder makes and free_decoder frees.
struct Decoder {
  de265_decoder_context* context = nullptr;
  bool strict = false;
};

heif_error ok() {
  return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// `text` must outlive the call, because heif_error holds the bare pointer; the callers here pass
// string literals.
heif_error plugin_error(heif_suberror_code code, const char* text) {
  return {heif_error_Decoder_plugin_error, code, text};
}

const char* plugin_name() {
  return "libde265 (threaded)";
}

void init_plugin() {}
void deinit_plugin() {}

// libheif takes the plugin with the highest answer, and 0 means that the format is not supported.
int does_support_format(heif_compression_format format) {
  return format == heif_compression_HEVC ? plugin_priority : 0;
}

// `*out` is written only once the context exists, so a failed call leaves nothing for the caller
// to free. The nothrow allocation turns a lack of memory into an error value, since an exception
// must not pass through libheif's C interface.
heif_error new_decoder(void** out) {
  auto* decoder = new (std::nothrow) Decoder;
  if (decoder == nullptr) return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
  decoder->context = de265().de265_new_decoder();
  if (decoder->context == nullptr) {
    delete decoder;
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
  }
  // The count is read here, on the thread that makes the decoder, so a HevcThreads object must
  // already live on that same thread. A later change to it does not reach a decoder that exists.
  de265().de265_start_worker_threads(decoder->context, std::max(1, decoder_threads));
  *out = decoder;
  return ok();
}

void free_decoder(void* raw) {
  auto* decoder = static_cast<Decoder*>(raw);
  de265().de265_free_decoder(decoder->context);
  delete decoder;
}

// The flag takes effect in stream_nclx, which reads it for each picture, so it must be set before
// decode_image runs.
void set_strict_decoding(void* raw, int flag) {
  static_cast<Decoder*>(raw)->strict = flag != 0;
}

// The innermost living HevcPictureTaker of this thread, or null when decoded pictures are to be
// copied into libheif images. It is not owned: the object's constructor sets it and its destructor
// puts the former value back.
thread_local HevcPictureTaker* picture_taker = nullptr;

// The NAL units of `data`, each after its 4-byte size.
heif_error push_data(void* raw, const void* data, std::size_t size) {
  auto* decoder = static_cast<Decoder*>(raw);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t at = 0; at < size;) {
    // `at` is below `size` here, so the subtraction cannot wrap, and the four size bytes read next
    // are known to exist.
    if (size - at < 4) return plugin_error(heif_suberror_End_of_data, "truncated NAL unit size");
    const std::uint32_t nal = std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
                              std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    at += 4;
    // Compared with what is left rather than as `at + nal > size`, so that a huge size cannot
    // overflow. With 10 bytes and a size field of 6, `at` is 4 and 6 bytes are left: the unit is
    // pushed, `at` becomes 10 and the loop ends.
    if (nal > size - at) return plugin_error(heif_suberror_End_of_data, "NAL unit beyond the data");
    de265().de265_push_NAL(decoder->context, bytes + at, static_cast<int>(nal), 0, nullptr);
    at += nal;
  }
  // Reached only when every unit was pushed; a truncated buffer returns earlier and the callback
  // does not run. The taker drops its callback on first use, so further pushes do not repeat it.
  if (picture_taker != nullptr) picture_taker->data_pushed();
  return ok();
}

// The stream's code points of `picture` as a new nclx profile (nothing when
// it cannot be allocated); an error for values libheif does not take only
// when decoding strictly.
heif_error stream_nclx(const Decoder& decoder, const de265_image* picture, heif_color_profile_nclx** out) {
  *out = nullptr;
  // The profile belongs to the caller once it is stored in `*out`, and both callers free it. A
  // failed allocation is no error: the picture then goes on without its code points.
  heif_color_profile_nclx* nclx = hevc_heif().heif_nclx_color_profile_alloc();
  if (nclx == nullptr) return ok();
  const heif_error set[] = {
      hevc_heif().heif_nclx_color_profile_set_color_primaries(
          nclx, static_cast<std::uint16_t>(de265().de265_get_image_colour_primaries(picture))),
      hevc_heif().heif_nclx_color_profile_set_transfer_characteristics(
          nclx, static_cast<std::uint16_t>(de265().de265_get_image_transfer_characteristics(picture))),
      hevc_heif().heif_nclx_color_profile_set_matrix_coefficients(
          nclx, static_cast<std::uint16_t>(de265().de265_get_image_matrix_coefficients(picture)))};
  nclx->full_range_flag = static_cast<std::uint8_t>(de265().de265_get_image_full_range_flag(picture) != 0);
  // All three setters have run by now. Without strict decoding a refused value is passed over and
  // the profile is still returned; with it, the profile is freed here, because the caller gets
  // only the error.
  for (const heif_error& e : set) {
    if (e.code != heif_error_Ok && decoder.strict) {
      hevc_heif().heif_nclx_color_profile_free(nclx);
      return e;
    }
  }
  *out = nclx;
  return ok();
}

// The planes of `picture` where libde265 holds them, all of one depth and
// none empty; nothing otherwise.
std::optional<HevcPicture> picture_planes(const de265_image* picture) {
  const de265_chroma chroma = de265().de265_get_chroma_format(picture);
  HevcPicture planes;
  // The cast relies on both libraries numbering the chroma formats alike: 0 for monochrome, then
  // 1, 2 and 3 for 4:2:0, 4:2:2 and 4:4:4.
  planes.chroma = static_cast<heif_chroma>(chroma);
  const int bits = de265().de265_get_bits_per_pixel(picture, 0);
  // A monochrome picture fills the first plane only; the other two keep their null data and must
  // not be read.
  for (int c = 0; c < (chroma == de265_chroma_mono ? 1 : 3); ++c) {
    HevcPlane& plane = planes.planes[c];
    plane.width = de265().de265_get_image_width(picture, c);
    plane.height = de265().de265_get_image_height(picture, c);
    plane.bits = de265().de265_get_bits_per_pixel(picture, c);
    int stride = 0;
    plane.data = de265().de265_get_image_plane(picture, c, &stride);
    plane.stride = static_cast<std::size_t>(std::max(stride, 0));
    // Depth is compared with that of the first plane, so 8-bit luma with 10-bit chroma is refused.
    // Users of the result can therefore take the depth of plane 0 for the whole picture.
    if (plane.bits != bits || plane.width <= 0 || plane.height <= 0 || plane.data == nullptr) return std::nullopt;
  }
  return planes;
}

// The picture's planes copied into a new libheif image, with its code
// points as an nclx profile.
heif_error to_heif_image(const Decoder& decoder, const de265_image* picture, heif_image** out) {
  const std::optional<HevcPicture> planes = picture_planes(picture);
  if (!planes) return plugin_error(heif_suberror_Invalid_image_size, "unexpected picture planes");
  const bool mono = planes->chroma == heif_chroma_monochrome;
  heif_image* image = nullptr;
  heif_error error =
      hevc_heif().heif_image_create(planes->planes[0].width, planes->planes[0].height,
                                    mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr, planes->chroma, &image);
  // No image exists yet on this path. From here on each failure must release `image` before it
  // returns.
  if (error.code != heif_error_Ok) return error;
  const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  for (int c = 0; c < (mono ? 1 : 3); ++c) {
    const HevcPlane& from = planes->planes[c];
    // Width and height are the plane's own, so subsampled chroma needs no arithmetic here.
    error = hevc_heif().heif_image_add_plane(image, channels[c], from.width, from.height, from.bits);
    if (error.code != heif_error_Ok) {
      hevc_heif().heif_image_release(image);
      return error;
    }
    int to_stride = 0;
    std::uint8_t* to = hevc_heif().heif_image_get_plane(image, channels[c], &to_stride);
    // The bytes of samples in a row, without padding. At a width of 100, 8 bits give (8 + 7) / 8 =
    // 1 byte a sample and 100 bytes; 10 bits give 17 / 8 = 2 and 200 bytes.
    const std::size_t row =
        std::size_t{static_cast<std::uint32_t>(from.width)} * static_cast<std::size_t>((from.bits + 7) / 8);
    // Copied row by row because the two libraries choose their strides independently; one copy of
    // the whole plane would shear the picture where they differ.
    for (int y = 0; y < from.height; ++y) {
      std::memcpy(to + static_cast<std::ptrdiff_t>(y) * to_stride,
                  from.data + static_cast<std::size_t>(y) * from.stride, row);
    }
  }
  heif_color_profile_nclx* nclx = nullptr;
  error = stream_nclx(decoder, picture, &nclx);
  if (error.code != heif_error_Ok) {
    hevc_heif().heif_image_release(image);
    return error;
  }
  if (nclx != nullptr) {
    hevc_heif().heif_image_set_nclx_color_profile(image, nclx);
    hevc_heif().heif_nclx_color_profile_free(nclx);
  }
  *out = image;
  return ok();
}

// The picture handed to `taker` in libde265's planes, with the stream's
// matrix and range, and a placeholder of one monochrome pixel for libheif.
heif_error take_picture(const Decoder& decoder, const de265_image* picture, HevcPictureTaker& taker, heif_image** out) {
  // Checked before anything is made, so that `take` gets one picture at most.
  if (taker.taken()) return plugin_error(heif_suberror_Unspecified, "more than one picture in the image");
  std::optional<HevcPicture> planes = picture_planes(picture);
  if (!planes) return plugin_error(heif_suberror_Invalid_image_size, "unexpected picture planes");
  heif_color_profile_nclx* nclx = nullptr;
  heif_error error = stream_nclx(decoder, picture, &nclx);
  if (error.code != heif_error_Ok) return error;
  // Without a profile the picture keeps the defaults of HevcPicture: matrix 2 and full range.
  if (nclx != nullptr) {
    planes->matrix = nclx->matrix_coefficients;
    planes->full_range = nclx->full_range_flag != 0;
    hevc_heif().heif_nclx_color_profile_free(nclx);
  }
  heif_image* image = nullptr;
  error = hevc_heif().heif_image_create(1, 1, heif_colorspace_monochrome, heif_chroma_monochrome, &image);
  if (error.code != heif_error_Ok) return error;
  // Of the picture's depth, which libheif checks against the stream's.
  error = hevc_heif().heif_image_add_plane(image, heif_channel_Y, 1, 1, planes->planes[0].bits);
  if (error.code != heif_error_Ok) {
    hevc_heif().heif_image_release(image);
    return error;
  }
  // Handed over last, after every step that can fail, so `take` never sees a picture for which
  // this function then reports an error. The plane pointers hold only until decode_image releases
  // the picture, so `take` must read or copy the samples before it returns.
  taker.take(*planes);
  *out = image;
  return ok();
}

heif_error decode_image(void* raw, heif_image** out) {
  auto* decoder = static_cast<Decoder*>(raw);
  // Tells libde265 that no more data follows; otherwise it could hold back pictures while it waits
  // for more.
  de265().de265_flush_data(decoder->context);
  *out = nullptr;
  heif_error error = ok();
  int more = 0;
  // One call of de265_decode need not yield a picture, so the loop goes on for as long as libde265
  // reports more work.
  do {
    more = 0;
    if (de265().de265_decode(decoder->context, &more) != DE265_OK) break;
    if (const de265_image* picture = de265().de265_get_next_picture(decoder->context)) {
      // A later picture replaces an earlier one. The earlier image is released first and the
      // pointer cleared, so an error from the next step leaves no dangling image in `*out`.
      if (*out != nullptr) hevc_heif().heif_image_release(*out);
      *out = nullptr;
      error = picture_taker != nullptr ? take_picture(*decoder, picture, *picture_taker, out)
                                       : to_heif_image(*decoder, picture, out);
      // Must come after the planes are read and before the error return, so that the picture goes
      // back to libde265 on both paths.
      de265().de265_release_next_picture(decoder->context);
      if (error.code != heif_error_Ok) return error;
    }
  } while (more != 0);
  return error;
}

// The initialisers are positional and must keep the order of the fields in heif_decoder_plugin.
// Static storage keeps the reference from threaded_hevc_plugin valid for the whole run.
const heif_decoder_plugin plugin{2,           plugin_name,  init_plugin, deinit_plugin, does_support_format,
                                 new_decoder, free_decoder, push_data,   decode_image,  set_strict_decoding,
                                 nullptr};

}  // namespace

// Both tables are needed before the plugin is registered, since its functions call through de265()
// and hevc_heif() without checking that they are loaded.
Expected<std::monostate, IntakeError> load_hevc_library() {
  HUELOOM_TRY_VOID(load_format_library<De265Library>());
  HUELOOM_TRY_VOID(load_format_library<HevcHeifLibrary>());
  return std::monostate{};
}

const heif_decoder_plugin& threaded_hevc_plugin() {
  return plugin;
}

// The former count is kept so that nested objects work: with 8 set outside and 2 inside, the end
// of the inner one brings back 8.
HevcThreads::HevcThreads(int threads) : previous_(decoder_threads) {
  decoder_threads = std::max(1, threads);
}

// Writes the variable of the thread it runs on, so the object must end on the thread that made it,
// and nested ones in reverse order.
HevcThreads::~HevcThreads() {
  decoder_threads = previous_;
}

// The thread's pointer refers to this very object, so it must stay at its address while it lives;
// copying is deleted for that reason.
HevcPictureTaker::HevcPictureTaker(std::function<void(const HevcPicture&)> take, std::function<void()> pushed)
    : take_(std::move(take)), pushed_(std::move(pushed)), previous_(picture_taker) {
  picture_taker = this;
}

// Restores the outer taker, or null, under the same rule as HevcThreads: same thread, reverse
// order.
HevcPictureTaker::~HevcPictureTaker() {
  picture_taker = previous_;
}

}  // namespace hueloom
