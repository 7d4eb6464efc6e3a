#!/usr/bin/env bash
# The whole test matrix (CI runs it): the release suite (scripts/test.sh),
# then
#   format   - every C++ file laid out as .clang-format says
#   layers   - no include against the rules of ARCHITECTURE.md
#   fuzz replays - the release build's fuzz targets on their corpus and
#              regression cases, the sample-image corpus, and the decoders
#              under valgrind's memcheck
#   native   - -march=native, engine tests (results must be the same bits)
#   asan     - Debug (-O1) with AddressSanitizer + UndefinedBehaviorSanitizer, every test
#   arm64    - cross-built for arm64 and run under qemu-user: engine tests,
#              and the same bits as amd64 (scripts/cross-test.sh)
#   tsan     - ThreadSanitizer, the tests that start threads
#   fuzz     - clang with libFuzzer: each fuzz target for 7 seconds
set -euo pipefail
cd "$(dirname "$0")/.."

corpus=${HUELOOM_CORPUS_DIR:-$PWD/../shared/corpus}
bash scripts/test.sh
bash scripts/install-deps.sh all

jobs=$(nproc)
# Leaks inside the decoders' libraries, which the tool cannot free (the
# sanitizer builds' tests, and the fuzz runs).
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
run() {
  local name=$1 filter=$2
  shift 2
  echo "== $name"
  bash scripts/build.sh "$name" -DHUELOOM_CORPUS_DIR="$corpus" "$@"
  ctest --test-dir "build/$name" --output-on-failure -j "$jobs" ${filter:+-R "$filter"}
}

echo "== format"
bash scripts/check-format.sh
echo "== layers"
python3 scripts/check-layers.py build/release
# The release variant as scripts/test.sh configured it, now every target.
run release "^fuzz\." -DCMAKE_BUILD_TYPE=Release -DHUELOOM_WERROR=ON -DHUELOOM_BUILD_TESTS=ON -DHUELOOM_BUILD_BENCH=ON
run native "^engine\." -DCMAKE_BUILD_TYPE=Release -DHUELOOM_WERROR=ON -DHUELOOM_NATIVE=ON -DHUELOOM_BUILD_BENCH=OFF \
  -DHUELOOM_BUILD_TOOL=OFF
# Debug at -O1, as the sanitizers' own documents advise: about half the
# time of -O0. At -O1 GCC 12 reports an unbounded memset of
# std::vector::resize in a test (-Wstringop-overflow, -Warray-bounds) that
# cannot happen; those two stay warnings here, the address sanitizer checks
# every write at run time.
run asan "" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1 -Wno-error=stringop-overflow -Wno-error=array-bounds" \
  -DHUELOOM_WERROR=ON -DHUELOOM_SANITIZE=address,undefined -DHUELOOM_BUILD_BENCH=OFF
echo "== arm64"
bash scripts/cross-test.sh "$corpus"
run tsan "^engine\.|Concurrent|Spinner|IntakeWindow|MemoryBudget|^e2e\.parallel_intake|^e2e\.jobs_share" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHUELOOM_WERROR=ON -DHUELOOM_SANITIZE=thread -DHUELOOM_BUILD_BENCH=OFF
echo "== fuzz"
bash scripts/fuzz.sh 7
echo "All tests passed."
