// Entry point of the hueloom tool.
#include <cstdio>

int main() {
  std::puts("Hueloom 0.1.3");
  return 0;
}
