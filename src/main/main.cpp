// Entry point of the hueloom tool: everything happens in run(), or, started
// as a decoder child process, in run_decoder_child().
#include "main/cli/driver.hpp"
#include "main/intake/sandbox/decoder_child.hpp"

int main(int argc, char** argv) {
  if (hueloom::is_decoder_child(argc, argv)) return hueloom::run_decoder_child(argc, argv);
  return hueloom::run(argc, argv);
}
