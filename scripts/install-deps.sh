#!/usr/bin/env bash
# Installs the Debian packages that one use of the project needs, when any
# is missing. Runs apt-get as root, or through sudo.
#   scripts/install-deps.sh tool   building and running the tool (scripts/demo.sh)
#   scripts/install-deps.sh test   and the release variant's tests and benchmarks
#                                  (scripts/test.sh, scripts/bench.sh)
#   scripts/install-deps.sh all    and the rest of the matrix (scripts/test-all.sh): clang,
#                                  clang-format, valgrind
set -euo pipefail

tool=(
  cmake g++ make pkg-config
  liblcms2-dev libpng-dev libjpeg62-turbo-dev libgif-dev libwebp-dev libtiff-dev libstb-dev libsquish-dev
  libheif-dev libavif-dev libjxl-dev librsvg2-dev libseccomp-dev
  libcurl4-openssl-dev libcli11-dev libncurses-dev libutf8proc-dev nlohmann-json3-dev
)
# The release variant's tests (GoogleTest; the e2e and Dask scripts; the
# HTTPS test server's certificate; the Debian package and the manual page;
# the ASE reader from the npm registry and the HTML page in Chromium) and
# benchmarks.
test=(libgtest-dev libgmock-dev python3 python3-distributed openssl dpkg-dev file groff-base git libbenchmark-dev
  chromium)
# Node.js with npm, from Debian unless the machine has them already (a
# Node.js of another origin, whose package brings npm, conflicts with
# Debian's npm package).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then test+=(nodejs npm); fi
# The matrix beyond the release suite: the format check, the fuzz targets
# (clang with libFuzzer) and the decoders under valgrind.
matrix=(clang libclang-rt-14-dev clang-format valgrind)

case ${1:-} in
  tool) packages=("${tool[@]}") ;;
  test) packages=("${tool[@]}" "${test[@]}") ;;
  all) packages=("${tool[@]}" "${test[@]}" "${matrix[@]}") ;;
  *)
    echo "usage: scripts/install-deps.sh tool|test|all" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
