#!/usr/bin/env bash
# Builds the release variant and runs the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release -DCMAKE_BUILD_TYPE=Release
./build/release/bench/hueloom_bench "$@"
