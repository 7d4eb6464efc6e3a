#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the installed tree
# the way its users see it.
#   install_test.sh <build dir> <source dir> <libdir> <c++ compiler> <mode> [compiler flags...]
# Modes:
#   layout      every installed file in its place, no private header
#   cmake       a separate CMake project finds hueloom and links hueloom::engine
#   pkg-config  the same program compiled with the flags of hueloom.pc
# Exits 77 (skipped) when a tool the mode needs is missing. HUELOOM_VERSION
# is the version of project() (ctest sets it).
set -euo pipefail
version=${HUELOOM_VERSION:?HUELOOM_VERSION must name the project version}
build=$1 source=$2 libdir=$3 cxx=$4 mode=$5
shift 5
flags="$*"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
# Installed by component: a whole install would overwrite the build's
# install_manifest.txt, which lists what a real `cmake --install` put where.
components=(dev)
[ "$mode" = layout ] && components+=(tool)
for component in "${components[@]}"; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done
consumer=$source/tests/install/consumer

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

case $mode in
  layout)
    for f in bin/hueloom share/man/man1/hueloom.1 \
      share/bash-completion/completions/hueloom share/zsh/vendor-completions/_hueloom \
      share/fish/vendor_completions.d/hueloom.fish share/doc/hueloom/LICENSE \
      include/hueloom/color.hpp include/hueloom/palette.hpp "$libdir/libhueloom_engine.a" \
      "$libdir/cmake/hueloom/hueloomConfig.cmake" "$libdir/cmake/hueloom/hueloomConfigVersion.cmake" \
      "$libdir/pkgconfig/hueloom.pc"; do
      [ -f "$prefix/$f" ] || fail "$f is not installed"
    done
    # The colour-name data's licence goes with the data whenever it is there.
    for f in "$source"/data/*LICEN* "$source"/data/*Licen* "$source"/data/*licen*; do
      [ -e "$f" ] || continue
      [ -f "$prefix/share/doc/hueloom/$(basename "$f")" ] || fail "$(basename "$f") is not installed"
    done
    extra=$(find "$prefix/include" -type f ! -name color.hpp ! -name palette.hpp)
    [ -z "$extra" ] || fail "private headers installed: $extra"
    [ "$("$prefix/bin/hueloom" --version)" = "Hueloom $version" ] || fail "installed hueloom --version"
    ;;
  cmake)
    cmake -S "$consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/configure.log" ||
      { cat "$work/configure.log"; fail "configuring the consumer"; }
    found=$(sed -n 's/^hueloom_DIR:PATH=//p' "$work/build/CMakeCache.txt")
    [ "$found" = "$prefix/$libdir/cmake/hueloom" ] || fail "found hueloom in $found, not in the prefix"
    cmake --build "$work/build" >"$work/build.log" || { cat "$work/build.log"; fail "building the consumer"; }
    [ "$("$work/build/consumer")" = ok ] || fail "consumer"
    ;;
  pkg-config)
    command -v pkg-config >/dev/null || exit 77
    export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
    [ "$(pkg-config --modversion hueloom)" = "$version" ] || fail "pkg-config --modversion"
    # shellcheck disable=SC2046,SC2086  # the flags are lists of words
    "$cxx" -std=c++20 $flags $(pkg-config --cflags hueloom) "$consumer/main.cpp" -o "$work/consumer" \
      $(pkg-config --libs hueloom) || fail "compiling with pkg-config's flags"
    [ "$("$work/consumer")" = ok ] || fail "consumer"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
