// The vector instruction sets this CPU runs, found once per process.
//
// Not part of the installed interface, but open to the project's own
// targets (lib/internal is on the engine's include path in the build tree
// only): the tool has vector kernels of its own (the resampler), and the
// whole program must choose between instruction sets by one rule, in one
// place. The engine is the lowest layer both halves share, so the check
// lives here.
#pragma once

namespace hueloom {

/// The instruction sets that have kernels of their own, narrowest first,
/// all giving the same bits. Scalar is the plain code, one value at a
/// time, and Portable the vector kernels written lane by lane in plain
/// C++; both are built for every CPU. The rest exist on x86-64 only.
enum class Isa { Scalar, Portable, Sse2, Avx2, Avx512 };

/// The widest instruction set this CPU runs: Avx512 (AVX-512F), Avx2 or
/// Sse2 on x86-64, Portable on every other CPU.
Isa best_isa();

/// Whether this CPU runs `isa` (Scalar and Portable always).
inline bool cpu_runs(Isa isa) {
  return isa <= best_isa();
}

}  // namespace hueloom
