#!/usr/bin/env bash
# Installs what is missing, builds every variant and runs the whole suite:
#   release  - optimized build, warnings as errors, every test
#   native   - -march=native, engine tests (results must be the same bits)
#   asan     - Debug with AddressSanitizer + UndefinedBehaviorSanitizer, every test
#   tsan     - ThreadSanitizer, the tests that start threads
#   arm64    - cross-built for arm64 and run under qemu-user: engine tests,
#              and the same bits as amd64 (scripts/cross-test.sh)
#   fuzz     - clang with libFuzzer: each fuzz target for 20 seconds
# and checks that the sources are formatted and that no include runs back
# up the layers (ARCHITECTURE.md).
set -euo pipefail
cd "$(dirname "$0")/.."

# The decoder tests read the public sample-image corpus kept beside the
# project (or wherever HUELOOM_CORPUS_DIR points).
corpus=${HUELOOM_CORPUS_DIR:-$PWD/../shared/corpus}
if [ ! -f "$corpus/manifest.tsv" ]; then
  echo "test.sh: the sample-image corpus is missing: no $corpus/manifest.tsv" >&2
  echo "test.sh: put it beside the project as ../shared/corpus, or set HUELOOM_CORPUS_DIR" >&2
  exit 1
fi
bash scripts/install-deps.sh

jobs=$(nproc)
run() {
  local name=$1 filter=$2
  shift 2
  echo "== $name"
  bash scripts/build.sh "$name" -DHUELOOM_CORPUS_DIR="$corpus" "$@"
  ctest --test-dir "build/$name" --output-on-failure -j "$jobs" ${filter:+-R "$filter"}
}

echo "== format"
bash scripts/check-format.sh
run release "" -DCMAKE_BUILD_TYPE=Release -DHUELOOM_WERROR=ON
echo "== layers"
python3 scripts/check-layers.py build/release
run native "^engine\." -DCMAKE_BUILD_TYPE=Release -DHUELOOM_WERROR=ON -DHUELOOM_NATIVE=ON -DHUELOOM_BUILD_BENCH=OFF \
  -DHUELOOM_BUILD_TOOL=OFF
run asan "" -DCMAKE_BUILD_TYPE=Debug -DHUELOOM_WERROR=ON -DHUELOOM_SANITIZE=address,undefined -DHUELOOM_BUILD_BENCH=OFF
echo "== arm64"
bash scripts/cross-test.sh "$corpus"
run tsan "^engine\.|Concurrent|Spinner|IntakeWindow|^e2e\.parallel_intake" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUELOOM_WERROR=ON -DHUELOOM_SANITIZE=thread \
  -DHUELOOM_BUILD_BENCH=OFF
echo "== fuzz"
bash scripts/fuzz.sh 20
echo "All tests passed."
