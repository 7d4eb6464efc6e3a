#!/usr/bin/env bash
# The release test suite: installs what is missing, builds the release
# variant (optimized, warnings as errors) with the programs the suite runs
# and nothing else, and runs its tests: unit (engine and tool), e2e, install
# and contrib, and the Python module's. The rest of the matrix (sanitizers, arm64, fuzzing, ...) is
# scripts/test-all.sh, which runs this first.
set -euo pipefail
cd "$(dirname "$0")/.."

# The decoder tests read the public sample-image corpus kept beside the
# project (or wherever HUELOOM_CORPUS_DIR points; README.md says where it
# comes from).
corpus=${HUELOOM_CORPUS_DIR:-$PWD/../shared/corpus}
if [ ! -f "$corpus/manifest.tsv" ]; then
  echo "test.sh: the sample-image corpus is missing: no $corpus/manifest.tsv" >&2
  echo "test.sh: put it beside the project as ../shared/corpus, or set HUELOOM_CORPUS_DIR" >&2
  exit 1
fi
bash scripts/install-deps.sh test

echo "== release"
# CMAKE_SKIP_INSTALL_ALL_DEPENDENCY: the Debian package test's cpack (and
# `make install`) takes what is built instead of building every target
# first, the benchmarks and fuzz targets among them.
bash scripts/build.sh release -DCMAKE_BUILD_TYPE=Release -DHUELOOM_WERROR=ON -DHUELOOM_BUILD_TESTS=ON \
  -DHUELOOM_BUILD_BENCH=ON -DHUELOOM_BUILD_PYTHON=ON -DHUELOOM_CORPUS_DIR="$corpus" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -- hueloom_suite
# The fuzz targets' replays are not built here: scripts/test-all.sh runs them.
ctest --test-dir build/release --output-on-failure -j "$(nproc)" -E '^fuzz\.'
echo "Release tests passed."
