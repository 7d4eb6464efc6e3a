#!/usr/bin/env bash
# Installs what building and running the tool needs, when missing, builds
# the tool alone (no tests, no benchmarks) into build/release/src/hueloom
# and makes a palette of the example photograph: first the default table,
# then with dominance and names.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh tool
# The options of scripts/test.sh but for the tests and benchmarks, so that
# the two share the tool's objects.
bash scripts/build.sh release -DCMAKE_BUILD_TYPE=Release -DHUELOOM_WERROR=ON -DHUELOOM_BUILD_TESTS=OFF \
  -DHUELOOM_BUILD_BENCH=OFF -- hueloom
./build/release/src/hueloom examples/astronaut.png
./build/release/src/hueloom -d -n examples/astronaut.png
