#!/usr/bin/env bash
# Builds the release variant's engine benchmarks and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
bash scripts/build.sh release -DCMAKE_BUILD_TYPE=Release -DHUELOOM_WERROR=ON -DHUELOOM_BUILD_TESTS=ON \
  -DHUELOOM_BUILD_BENCH=ON -- hueloom_bench
./build/release/bench/hueloom_bench "$@"
