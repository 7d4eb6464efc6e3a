// Fuzz target: in-memory decoding of one family of formats, through the
// resampler to the pixel list (decode_pipeline.hpp). Built once per family,
// with HUELOOM_FUZZ_FORMATS naming its ImageFormat values (CMakeLists.txt).
// With one format the input is the image; with more, its first byte modulo
// their number picks one, in the order named, and the rest is the image.
#include <cstddef>
#include <cstdint>

#include "decode_pipeline.hpp"

namespace {

using enum hueloom::ImageFormat;
constexpr hueloom::ImageFormat family_formats[] = {HUELOOM_FUZZ_FORMATS};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hueloom::fuzz;
  if (const auto input = family_input(family_formats, data, size)) {
    decode_to_pixels(input->bytes, input->format, fuzz_limits, fuzz_side);
  }
  return 0;
}
