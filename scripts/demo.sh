#!/usr/bin/env bash
# Installs what is missing, builds the tool and makes a palette of the
# example photograph: first the default table, then with dominance and names.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release -DCMAKE_BUILD_TYPE=Release -- hueloom
./build/release/src/hueloom examples/astronaut.png
./build/release/src/hueloom -d -n examples/astronaut.png
