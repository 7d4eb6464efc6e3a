#!/usr/bin/env bash
# Builds the Debian package of the tool, unpacks it into a temporary root
# and runs the packaged executable from there.
#   deb_test.sh <build dir> <source dir> <expected version line>
# Exits 77 (skipped) when dpkg-shlibdeps (dpkg-dev) is missing.
set -euo pipefail
build=$1 source=$2 expected=$3
command -v dpkg-shlibdeps >/dev/null && command -v dpkg-deb >/dev/null || exit 77

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; }
debs=("$work"/out/hueloom_*.deb)
{ [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ]; } || fail "expected one hueloom_*.deb, got: ${debs[*]}"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = hueloom ] || fail "package name"
# dpkg-shlibdeps filled in the libraries the executable links: libc and
# every image library it links, with the versions of the functions the
# decoders call. The libraries loaded at run time (libcurl for URLs, those
# of the HEIF, AVIF, JPEG XL and SVG decoders on their first input) are
# named by hand. Each library appears once.
depends=$(dpkg-deb -f "$deb" Depends)
linked=("libc6" "libgif7 (>= 5.1)" "libjpeg62-turbo" "libpng16-16 (>= 1.6.2-1)" "libsquish0 (>= 1.15)"
  "libtiff6 (>= 4.5.0~rc1)" "libwebp7 (>= 1.2.4)" "libwebpdemux2 (>= 1.2.4)")
loaded=("libcurl4 (>= 7.85.0)" "libheif1 (>= 1.13.0)" "libavif15 (>= 0.11.1)" "libjxl0.7 (>= 0.6.1)"
  "librsvg2-2 (>= 2.52.5)" "libcairo2 (>= 1.2.4)" "libglib2.0-0 (>= 2.12.0)")
for library in "${linked[@]}" "${loaded[@]}"; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
duplicated=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | sort | uniq -d)
[ -z "$duplicated" ] || fail "Depends names $duplicated more than once: $depends"

# Only the tool's files; the engine's development files stay out of it.
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/hueloom ./usr/libexec/hueloom/hueloom-decoder ./usr/share/man/man1/hueloom.1.gz ./usr/share/doc/hueloom/copyright \
  ./usr/share/doc/hueloom/changelog.gz ./usr/share/bash-completion/completions/hueloom; do
  grep -q " $f" <<<"$contents" || fail "$f is not in the package"
done
! grep -q -e 'include/hueloom' -e 'libhueloom_engine' <<<"$contents" || fail "development files in the package"

dpkg-deb -x "$deb" "$work/root"
grep -q "Copyright (c) .* the hueloom authors" "$work/root/usr/share/doc/hueloom/copyright" ||
  fail "copyright lacks the project's licence"
for f in "$source"/data/*LICEN* "$source"/data/*Licen* "$source"/data/*licen*; do
  [ -e "$f" ] || continue
  grep -qF "$(head -n 1 "$f")" "$work/root/usr/share/doc/hueloom/copyright" ||
    fail "copyright lacks $(basename "$f")"
done
version=$("$work/root/usr/bin/hueloom" --version)
[ "$version" = "$expected" ] || fail "--version printed '$version', expected '$expected'"
