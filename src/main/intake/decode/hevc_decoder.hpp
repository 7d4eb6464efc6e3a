// The HEVC decoder libheif decodes HEIF images with: libde265, as libheif's
// own plugin for it drives it, but on the input's share of the processors
// (libheif's plugin starts one worker thread, whatever the machine has).
#pragma once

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

}  // namespace hueloom
