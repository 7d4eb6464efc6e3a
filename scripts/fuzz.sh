#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behavior
# sanitizers) into build/fuzz and runs each for a bounded time on a copy of
# its corpus and regression cases, so the committed corpus is never changed:
#   scripts/fuzz.sh [seconds per target (default 7)] [target...]
# The targets are those with a corpus directory in fuzz/corpus/, all of
# them unless some are named. A crash, leak, timeout or memory blow-up
# fails the run; the input that caused it is left in
# build/fuzz/runs/<target>/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-7}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

bash scripts/build.sh fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUELOOM_FUZZ=ON \
  -DHUELOOM_BUILD_TESTS=OFF -DHUELOOM_BUILD_BENCH=OFF -DHUELOOM_WERROR=ON

# Leaks inside the decoders' libraries, which the tool cannot free.
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# libsquish decodes DDS blocks on OpenMP threads, whose spinning between
# inputs would take ten times longer than the decoding.
export OMP_NUM_THREADS=1
for target in "${targets[@]}"; do
  run=build/fuzz/runs/$target
  rm -rf "$run"
  mkdir -p "$run/corpus" "$run/artifacts"
  for dir in "fuzz/corpus/$target" "fuzz/regressions/$target"; do
    if [ -d "$dir" ]; then cp "$dir"/* "$run/corpus/"; fi
  done
  echo "== fuzz $target for ${seconds}s"
  if ! "build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=3072 \
      -print_final_stats=1 -artifact_prefix="$run/artifacts/" "$run/corpus" >"$run/log.txt" 2>&1; then
    tail -n 60 "$run/log.txt"
    echo "fuzz $target failed; inputs in $run/artifacts/" >&2
    exit 1
  fi
  grep -E '^#[0-9]+.*(DONE|pulse)|stat::number_of_executed_units|stat::peak_rss_mb' "$run/log.txt" | tail -n 3
done
