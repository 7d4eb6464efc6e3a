#!/usr/bin/env bash
# Cross-builds for arm64 and checks that it gives the same bits as amd64:
#   scripts/cross-test.sh <sample-image corpus>
#   1. the engine alone, with nothing but the cross compiler named;
#   2. the engine tests, the tool and the comparison programs with
#      cmake/aarch64-linux-gnu.cmake; the engine tests run under qemu-user;
#   3. power_digest and fixture_palettes (tests/cross/) run natively (from
#      build/release, which it builds when needed) and under qemu, and their
#      outputs must be equal byte for byte (a `wait` on a failed qemu run
#      stops the script too).
# Every compile command of both cross builds must carry -ffp-contract=off.
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=$1
bash scripts/install-cross-deps.sh
jobs=$(nproc)
qemu=(qemu-aarch64)  # no -L: see cmake/aarch64-linux-gnu.cmake

# Fails unless every compile command of build directory $1 has the flag.
check_contract_off() {
  python3 - "$1/compile_commands.json" <<'PY'
import json, sys
commands = json.load(open(sys.argv[1]))
missing = [c["file"] for c in commands if "-ffp-contract=off" not in c.get("command", " ".join(c.get("arguments", [])))]
if missing or not commands:
    sys.exit("compiled without -ffp-contract=off: " + (", ".join(missing) or "no commands"))
PY
}

echo "== arm64 engine alone"
cmake -S . -B build/arm64-engine -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++ -DCMAKE_BUILD_TYPE=Release \
  -DHUELOOM_WERROR=ON -DHUELOOM_BUILD_TOOL=OFF -DHUELOOM_BUILD_TESTS=OFF -DHUELOOM_BUILD_BENCH=OFF >/dev/null
cmake --build build/arm64-engine -j "$jobs"
check_contract_off build/arm64-engine

echo "== arm64 engine tests, tool and comparison programs"
cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DHUELOOM_WERROR=ON -DHUELOOM_BUILD_BENCH=OFF -DHUELOOM_CORPUS_DIR="$corpus" >/dev/null
programs=(hueloom_power_digest hueloom_fixture_palettes)
cmake --build build/arm64 -j "$jobs" --target hueloom hueloom_engine_tests "${programs[@]}"
check_contract_off build/arm64
file build/arm64/src/hueloom | grep -q "ARM aarch64" || { echo "cross-test.sh: not an arm64 build" >&2; exit 1; }
ctest --test-dir build/arm64 --output-on-failure -j "$jobs" -R '^engine\.'

echo "== arm64 against amd64"
cmake --build build/release -j "$jobs" --target "${programs[@]}"
# The example photograph and every third image of the corpus, broken ones
# too (their errors must match as well); every image is sampled to 512
# pixels, which takes qemu about a second, so four runs share them out.
# Left out: one corrupt JPEG whose out-of-range coefficients libjpeg-turbo's
# x86 vector IDCT clamps differently from its plain C and Arm code (with
# JSIMD_FORCENONE=1 amd64 gives the arm64 palette).
mapfile -t images < <(ls examples/*.png; find "$corpus" -type f ! -name '*.tsv' ! -name '*.md' \
  ! -name its-194531363df5b73f59c4c0517422f917.jpg | sort | awk 'NR % 3 == 1')
out=build/arm64/compare
rm -rf "$out"
mkdir -p "$out"
build/release/tests/hueloom_power_digest >"$out/power.amd64"
"${qemu[@]}" build/arm64/tests/hueloom_power_digest >"$out/power.arm64"
cmp "$out/power.amd64" "$out/power.arm64"
cat "$out/power.arm64"
runs=4
pids=()
for ((part = 0; part < runs; ++part)); do
  share=()
  for ((i = part; i < ${#images[@]}; i += runs)); do share+=("${images[i]}"); done
  build/release/tests/hueloom_fixture_palettes "${share[@]}" >"$out/palettes.$part.amd64"
  "${qemu[@]}" build/arm64/tests/hueloom_fixture_palettes "${share[@]}" >"$out/palettes.$part.arm64" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
for ((part = 0; part < runs; ++part)); do cmp "$out/palettes.$part.amd64" "$out/palettes.$part.arm64"; done
errors=$(cat "$out"/palettes.*.arm64 | grep -c '^error: ' || true)
echo "palettes of ${#images[@]} images ($errors of them errors): the same on arm64 as on amd64"
