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

/// The instruction sets that have kernels of their own, narrowest first.
/// Scalar is the portable code, built for every target and giving the same
/// bits as every other; the rest exist on x86-64 only.
enum class Isa { Scalar, Sse2, Avx2, Avx512 };

/// The widest instruction set this CPU runs: Avx512 (AVX-512F), Avx2 or
/// Sse2 on x86-64, Scalar on every other CPU.
Isa best_isa();

/// Whether this CPU runs `isa` (Scalar always).
inline bool cpu_runs(Isa isa) {
  return isa <= best_isa();
}

}  // namespace hueloom
