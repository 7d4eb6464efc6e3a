#!/usr/bin/env bash
# Builds the release variant's engine benchmarks and runs them; with "child"
# first, the decoder child's start-up cost instead.
#   scripts/bench.sh [child] [Google Benchmark options...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
bash scripts/build.sh release -DCMAKE_BUILD_TYPE=Release -DHUELOOM_WERROR=ON -DHUELOOM_BUILD_TESTS=ON \
  -DHUELOOM_BUILD_BENCH=ON -- hueloom_bench hueloom_child_bench
if [ "${1:-}" = child ]; then
  shift
  exec ./build/release/bench/hueloom_child_bench "$@"
fi
./build/release/bench/hueloom_bench "$@"
