#!/usr/bin/env bash
# Installs what the arm64 cross build and its tests need, when any is
# missing: Debian's cross compiler, qemu-user to run the results, and the
# arm64 (multiarch) -dev packages of every library the tool and the tests
# link or load. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  g++-aarch64-linux-gnu qemu-user
  libpng-dev:arm64 libjpeg62-turbo-dev:arm64 libgif-dev:arm64 libwebp-dev:arm64 libtiff-dev:arm64
  libstb-dev:arm64 libsquish-dev:arm64 libcurl4-openssl-dev:arm64 libncurses-dev:arm64 libutf8proc-dev:arm64
  libheif-dev:arm64 libde265-dev:arm64 libavif-dev:arm64 libjxl-dev:arm64 librsvg2-dev:arm64 libseccomp-dev:arm64 liblcms2-dev:arm64
  libgtest-dev:arm64 libgmock-dev:arm64
)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# The arm64 packages install beside the amd64 ones (multiarch).
dpkg --print-foreign-architectures | grep -qx arm64 || "${sudo[@]}" dpkg --add-architecture arm64

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
