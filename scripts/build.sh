#!/usr/bin/env bash
# Configures and builds one variant into build/<name>: every target, or only
# those named after "--".
#   scripts/build.sh <name> [cmake options...] [-- target...]
set -euo pipefail
cd "$(dirname "$0")/.."
name=$1
shift
options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  options+=("$1")
  shift
done
[ $# -gt 0 ] && shift
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake -S . -B "build/$name" "${options[@]}" >/dev/null
cmake --build "build/$name" -j "$(nproc)" "${targets[@]}"
