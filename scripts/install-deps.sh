#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is
# missing. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  cmake g++ make pkg-config git python3 openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  liblcms2-dev libpng-dev libjpeg62-turbo-dev libgif-dev libwebp-dev libtiff-dev libstb-dev libsquish-dev
  libheif-dev libavif-dev libjxl-dev librsvg2-dev
  libcurl4-openssl-dev libcli11-dev libncurses-dev libutf8proc-dev nlohmann-json3-dev
  dpkg-dev file python3-distributed
  nodejs npm chromium
  clang libclang-rt-14-dev clang-format valgrind
)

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
