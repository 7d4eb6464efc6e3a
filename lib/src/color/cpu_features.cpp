// The CPU check behind best_isa().
#include "hueloom/internal/cpu_features.hpp"

namespace hueloom {

Isa best_isa() {
  static const Isa isa = [] {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return Isa::Avx512;
    if (__builtin_cpu_supports("avx2")) return Isa::Avx2;
    return Isa::Sse2;  // part of every x86-64 CPU
#else
    return Isa::Portable;
#endif
  }();
  return isa;
}

}  // namespace hueloom
