#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the installed tree
# the way its users see it.
#   install_test.sh <build dir> <source dir> <libdir> <c++ compiler> <mode> [compiler flags...]
# Modes:
#   layout      every installed file in its place, no private header
#   cmake       a separate CMake project finds hueloom and links hueloom::engine
#   pkg-config  the same program compiled with the flags of hueloom.pc
#   example     examples/palette built against the installed package, with
#               the shared and with the static library: the tool's palette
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
      include/hueloom/color.hpp include/hueloom/palette.hpp include/hueloom/image_palette.hpp \
      include/hueloom/version.hpp "$libdir/libhueloom_engine.a" "$libdir/libhueloom.a" "$libdir/libhueloom.so.0.1" \
      "$libdir/cmake/hueloom/hueloomConfig.cmake" "$libdir/cmake/hueloom/hueloomConfigVersion.cmake" \
      "$libdir/pkgconfig/hueloom.pc" libexec/hueloom/hueloom-decoder; do
      [ -f "$prefix/$f" ] || fail "$f is not installed"
    done
    # The colour-name data's licence goes with the data whenever it is there.
    for f in "$source"/data/*LICEN* "$source"/data/*Licen* "$source"/data/*licen*; do
      [ -e "$f" ] || continue
      [ -f "$prefix/share/doc/hueloom/$(basename "$f")" ] || fail "$(basename "$f") is not installed"
    done
    extra=$(find "$prefix/include" -type f ! -name color.hpp ! -name palette.hpp ! -name image_palette.hpp \
      ! -name version.hpp)
    [ -z "$extra" ] || fail "private headers installed: $extra"
    [ "$("$prefix/bin/hueloom" --version)" = "Hueloom $version" ] || fail "installed hueloom --version"
    # The installed tool runs with the installed shared library, found from its own place.
    loaded=$(ldd "$prefix/bin/hueloom" | awk '$1 == "libhueloom.so.0.1" { print $3 }')
    [ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$(realpath "$prefix/$libdir/libhueloom.so.0.1")" ] ||
      fail "the installed hueloom loads libhueloom from ${loaded:-nowhere}"
    # ... and the installed decoder program, found from the library's place, decodes an SVG.
    "$prefix/bin/hueloom" -q --seed 1 "$source/tests/data/svg/halves.svg" >/dev/null ||
      fail "the installed hueloom cannot decode an SVG with the installed decoder program"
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
    [ "$(LD_LIBRARY_PATH=$prefix/$libdir "$work/consumer")" = ok ] || fail "consumer"
    # A build of the engine alone stops here.
    [ -f "$prefix/$libdir/libhueloom.a" ] || exit 0
    # And a program of the library's, linked with the shared library and with the static one.
    "$cxx" -std=c++20 $flags $(pkg-config --cflags hueloom) "$source/examples/palette/main.cpp" -o "$work/palette" \
      $(pkg-config --libs hueloom) || fail "compiling the example with pkg-config's flags"
    "$cxx" -std=c++20 $flags $(pkg-config --cflags hueloom) "$source/examples/palette/main.cpp" -o "$work/palette-static" \
      -Wl,-Bstatic -lhueloom -lhueloom_engine -Wl,-Bdynamic $(pkg-config --libs-only-other --static hueloom) \
      $(pkg-config --static --libs hueloom | sed 's/-lhueloom_engine//; s/-lhueloom\b//') ||
      fail "linking the example with the static libraries"
    image=$source/examples/astronaut.png
    expected=$("$build/src/hueloom" -q -x -r -s -l -d -n --seed 7 "$image")
    [ "$(LD_LIBRARY_PATH=$prefix/$libdir "$work/palette" "$image" 7)" = "$expected" ] || fail "example (shared)"
    [ "$("$work/palette-static" "$image" 7)" = "$expected" ] || fail "example (static)"
    ;;
  example)
    for library in hueloom hueloom_static; do
      sed "s/hueloom::hueloom)/hueloom::$library)/" "$source/examples/palette/CMakeLists.txt" >"$work/CMakeLists.txt"
      rm -rf "$work/example" && mkdir "$work/example"
      cp "$work/CMakeLists.txt" "$source/examples/palette/main.cpp" "$work/example/"
      cmake -S "$work/example" -B "$work/build-$library" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/configure.log" ||
        { cat "$work/configure.log"; fail "configuring the example ($library)"; }
      cmake --build "$work/build-$library" >"$work/build.log" || { cat "$work/build.log"; fail "building the example ($library)"; }
      # The tool's own seeded palette, for the same file, as the example prints it.
      image=$source/examples/astronaut.png
      expected=$("$build/src/hueloom" -q -x -r -s -l -d -n --seed 7 "$image")
      [ "$("$work/build-$library/palette" "$image" 7)" = "$expected" ] || fail "example ($library)"
      [ "$library" = hueloom ] || ! ldd "$work/build-$library/palette" | grep -q libhueloom || fail "static example loads libhueloom"
      # An unreadable file gives the tool's message and status 1.
      status=0
      message=$("$work/build-$library/palette" "$work/missing.png" 2>&1) || status=$?
      [ "$status" = 1 ] && [ "$message" = "Problem creating palette: No such file or directory (os error 2)" ] ||
        fail "example on a missing file: $status $message"
    done
    # The README's C++ example, as it stands there, gives the tool's seeded palette too.
    python3 - "$source/README.md" >"$work/readme.cpp" <<'SNIPPET'
import re, sys
text = open(sys.argv[1]).read()
print(re.search(r"```cpp\n(.*?)```", text[text.index("### C++"):], re.DOTALL).group(1))
SNIPPET
    # shellcheck disable=SC2086  # the flags are a list of words
    "$cxx" -std=c++20 $flags -I"$prefix/include" "$work/readme.cpp" -o "$work/readme" -L"$prefix/$libdir" -lhueloom \
      -Wl,-rpath,"$prefix/$libdir" || fail "compiling the README's example"
    expected=$("$build/src/hueloom" -f json --seed 1 "$source/examples/astronaut.png" | python3 -c '
import json, sys
for c in json.load(sys.stdin, parse_float=str)[0]["colors"]:
    print(c["hex"], c["dominance"], c["name"])')
    shown=$(cd "$source" && "$work/readme") || fail "the README's example failed"
    [ "$shown" = "$expected" ] || fail "the README's example printed: $shown"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
