// The tool tests' main(): started as a decoder child process (the formats
// whose libraries run apart), the test executable is that child, as the
// tool is.
#include <gtest/gtest.h>

#include "main/intake/sandbox/decoder_child.hpp"

int main(int argc, char** argv) {
  if (hueloom::is_decoder_child(argc, argv)) return hueloom::run_decoder_child(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
