// Entry point of hueloom-decoder, the decoder program that the tool and the
// library start for each HEIF, AVIF, JPEG XL or SVG input: it decodes it
// confined, in a process of its own (main/intake/sandbox/decoder_child.hpp).
// Started otherwise, it refuses.
#include <cstdio>

#include "main/intake/sandbox/decoder_child.hpp"

int main(int argc, char** argv) {
  const int status = hueloom::run_decoder_child(argc, argv);
  if (status == 2) std::fputs("hueloom-decoder: started by hueloom only\n", stderr);
  return status;
}
