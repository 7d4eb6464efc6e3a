// The HEVC decoder libheif decodes HEIF images with: libde265, as libheif's
// own plugin for it drives it, but on the input's share of the processors
// (libheif's plugin starts one worker thread, whatever the machine has).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include "main/intake/image/intake_error.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// Loads libde265 (already loaded by libheif where libheif decodes HEVC
/// with it): nothing, or "Cannot load libde265.so.0: <reason>", and then
/// libheif's own HEVC plugin decodes.
Expected<std::monostate, IntakeError> load_hevc_library();

/// The plugin, registered with each HEIF context before it decodes, of a
/// higher priority than libheif's own HEVC plugin. Needs load_hevc_library().
const heif_decoder_plugin& threaded_hevc_plugin();

/// Sets the worker threads of the decoders that the plugin makes on the
/// calling thread until the object ends (one on other threads: those of a
/// grid's tiles, which libheif decodes in parallel itself).
class HevcThreads {
public:
  explicit HevcThreads(int threads);
  ~HevcThreads();
  HevcThreads(const HevcThreads&) = delete;
  HevcThreads& operator=(const HevcThreads&) = delete;

private:
  int previous_;
};

/// One plane of a picture the plugin decoded, where libde265 holds it.
struct HevcPlane {
  const std::uint8_t* data = nullptr;
  std::size_t stride = 0;
  int width = 0, height = 0, bits = 8;  ///< samples of more than 8 bits take two bytes
};

/// A picture the plugin decoded: its planes (Y, Cb and Cr, or Y alone) and
/// the stream's matrix and range, as the plugin gives them to libheif.
struct HevcPicture {
  heif_chroma chroma = heif_chroma_420;  ///< heif_chroma_monochrome, _420, _422 or _444
  HevcPlane planes[3];
  int matrix = 2;
  bool full_range = true;
};

// While the object lives, the picture of the image that the plugin decodes
// on the calling thread goes to `take`, read from libde265's own planes,
// and libheif gets a placeholder of one monochrome pixel in its place: so
// that no second copy of the picture, nor libheif's RGB planes of it, is
// made. Only for an image libheif hands on as decoded (no grid, alpha,
// rotation, mirroring or crop); a second picture is an error. `pushed`,
// when given, is called once libde265 has its copy of the image's data,
// before it decodes: libheif reads nothing more of the file for such an
// image.
class HevcPictureTaker {
public:
  explicit HevcPictureTaker(std::function<void(const HevcPicture&)> take, std::function<void()> pushed = {});
  ~HevcPictureTaker();
  HevcPictureTaker(const HevcPictureTaker&) = delete;
  HevcPictureTaker& operator=(const HevcPictureTaker&) = delete;

  /// Whether `take` was given a picture.
  bool taken() const { return taken_; }
  /// Gives `picture` to `take` (the plugin's).
  void take(const HevcPicture& picture) {
    taken_ = true;
    take_(picture);
  }
  /// Calls `pushed` (the plugin's, once the data is pushed).
  void data_pushed() {
    if (pushed_) std::exchange(pushed_, {})();
  }

private:
  std::function<void(const HevcPicture&)> take_;
  std::function<void()> pushed_;
  bool taken_ = false;
  HevcPictureTaker* previous_;
};

}  // namespace hueloom
