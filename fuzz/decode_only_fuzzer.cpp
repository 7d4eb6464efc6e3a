// Fuzz target: the decoders alone, with the same input form as
// decode_image_fuzzer.cpp (first byte: the format). Resampling to 512 x 512
// and collecting 262,144 pixels takes tens of milliseconds per input
// whatever its size; without it the decoders see hundreds of times more
// inputs in the same time.
#include <cstddef>
#include <cstdint>

#include "decode_pipeline.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hueloom::fuzz;
  if (const auto input = split_input(data, size)) decode_checked(input->bytes, input->format);
  return 0;
}
