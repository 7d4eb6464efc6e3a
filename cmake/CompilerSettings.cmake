# Settings every target of this project is built with.

# The color arithmetic is specified operation by operation in single
# precision: a fused multiply-add would round once where two roundings are
# required and change the last bits of results. No target may contract.
add_compile_options(-ffp-contract=off)
if(CMAKE_CXX_FLAGS MATCHES "fast-math|Ofast")
  message(FATAL_ERROR "-ffast-math/-Ofast change the color arithmetic; do not use them")
endif()

# Whether the compiler targets x86-64, the one CPU family with vector
# kernels of our own (elsewhere the portable code does all the work). Asked
# of the compiler itself, not of CMAKE_SYSTEM_PROCESSOR, which names the
# host when a cross compiler is given without a toolchain file.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#if !defined(__x86_64__)
#error not x86-64
#endif
int main() {}" HUELOOM_X86_64)

if(HUELOOM_NATIVE)
  add_compile_options(-march=native)
endif()

# Sanitizers and fuzzing instrumentation, for the project's own targets:
# the engine links this target PUBLIC within the build tree, so every
# target that uses the engine (the tool, tests, benchmarks, fuzz targets)
# is instrumented and linked with the runtimes alike. Fuzzing adds
# libFuzzer's coverage instrumentation and, unless others are asked for,
# the address and undefined-behavior sanitizers.
add_library(hueloom_instrumentation INTERFACE)
if(HUELOOM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "HUELOOM_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  if(NOT HUELOOM_SANITIZE)
    set(HUELOOM_SANITIZE address,undefined)
  endif()
  target_compile_options(hueloom_instrumentation INTERFACE -fsanitize=fuzzer-no-link
    -fsanitize-coverage-ignorelist=${CMAKE_SOURCE_DIR}/fuzz/coverage_ignore.txt)
endif()
if(HUELOOM_SANITIZE)
  target_compile_options(hueloom_instrumentation INTERFACE
    -fsanitize=${HUELOOM_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(hueloom_instrumentation INTERFACE -fsanitize=${HUELOOM_SANITIZE})
endif()

# Warnings for our own targets only (linked PRIVATE).
add_library(hueloom_warnings INTERFACE)
target_compile_options(hueloom_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
if(HUELOOM_WERROR)
  target_compile_options(hueloom_warnings INTERFACE -Werror)
endif()

find_package(Threads REQUIRED)
