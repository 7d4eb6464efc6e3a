#!/usr/bin/env bash
# Installs the Debian packages that one use of the project needs, when any
# is missing. Runs apt-get as root, or through sudo.
#   scripts/install-deps.sh tool   building and running the tool (scripts/demo.sh)
#   scripts/install-deps.sh python and building the Python module (pip install --no-build-isolation .)
#   scripts/install-deps.sh test   and the release variant's tests and benchmarks
#                                  (scripts/test.sh, scripts/bench.sh)
#   scripts/install-deps.sh all    and the rest of the matrix (scripts/test-all.sh): clang,
#                                  clang-format, valgrind
set -euo pipefail

tool=(
  cmake g++ make pkg-config
  liblcms2-dev libpng-dev libjpeg62-turbo-dev libgif-dev libwebp-dev libtiff-dev libstb-dev libsquish-dev
  libheif-dev libde265-dev libavif-dev libjxl-dev librsvg2-dev libseccomp-dev
  libcurl4-openssl-dev libcli11-dev libncurses-dev libutf8proc-dev nlohmann-json3-dev
)
# The Python module: pybind11 and numpy for Debian's interpreter, and what
# pip builds and installs it with (a virtual environment beside Debian's
# packages).
python=(python3 python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pip python3-setuptools python3-wheel
  python3-venv)
# The release variant's tests (GoogleTest; the e2e and Dask scripts; the
# HTTPS test server's certificate; the Debian package and the manual page;
# the ASE reader from the npm registry and the HTML page in Chromium) and
# benchmarks.
test=(libgtest-dev libgmock-dev python3 python3-distributed openssl dpkg-dev file groff-base git libbenchmark-dev
  chromium)
# The module's tests (pytest; Pillow's and a Dask bag's images, the Dask
# script's TLS credentials) and its benchmark beside scikit-learn.
test+=(python3-pytest python3-pil python3-dask python3-cryptography python3-sklearn)
# Node.js with npm, from Debian unless the machine has them already (a
# Node.js of another origin, whose package brings npm, conflicts with
# Debian's npm package).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then test+=(nodejs npm); fi
# The matrix beyond the release suite: the format check, the fuzz targets
# (clang with libFuzzer) and the decoders under valgrind.
matrix=(clang libclang-rt-14-dev clang-format valgrind)

case ${1:-} in
  tool) packages=("${tool[@]}") ;;
  python) packages=("${tool[@]}" "${python[@]}") ;;
  test) packages=("${tool[@]}" "${python[@]}" "${test[@]}") ;;
  all) packages=("${tool[@]}" "${python[@]}" "${test[@]}" "${matrix[@]}") ;;
  *)
    echo "usage: scripts/install-deps.sh tool|python|test|all" >&2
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
