#!/usr/bin/env bash
# Configures and builds one variant into build/<name>.
#   scripts/build.sh <name> [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
name=$1
shift
cmake -S . -B "build/$name" "$@" >/dev/null
cmake --build "build/$name" -j "$(nproc)"
