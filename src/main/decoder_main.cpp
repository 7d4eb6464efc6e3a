// Entry point of hueloom-decoder, the decoder program that the tool and the
// library start for each HEIF, AVIF, JPEG XL or SVG input: it decodes it
// confined, in a process of its own (main/intake/sandbox/decoder_child.hpp).
// Started otherwise, it refuses.
#include <cstdio>

#include "main/intake/decode/formats.hpp"
#include "main/intake/sandbox/decoder_child.hpp"

namespace hueloom {

// The decoder program decodes only the formats decoded apart: this stands
// in for the tool's own decoders (own_decoders.cpp of the library), so
// that neither they nor their libraries are linked into it.
SinkResult decode_own_format(std::span<const std::uint8_t>, ImageFormat format, RowSink&) {
  return Unexpected{format_error(format, "not decoded by the decoder program")};
}

}  // namespace hueloom

int main(int argc, char** argv) {
  const int status = hueloom::run_decoder_child(argc, argv);
  if (status == 2) std::fputs("hueloom-decoder: started by hueloom only\n", stderr);
  return status;
}
