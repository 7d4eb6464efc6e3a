// Entry point of the hueloom tool: everything happens in run().
#include "main/cli/driver.hpp"

int main(int argc, char** argv) {
  return hueloom::run(argc, argv);
}
