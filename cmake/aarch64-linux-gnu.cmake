# Cross build for 64-bit Arm Linux with Debian's cross toolchain
# (g++-aarch64-linux-gnu) and arm64 multiarch -dev packages
# (scripts/install-cross-deps.sh installs both):
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Test programs run under qemu-user, also when CMake runs them itself
# (gtest_discover_tests).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Libraries and headers come from the arm64 multiarch directories of the
# host (/usr/lib/aarch64-linux-gnu, /usr/include/aarch64-linux-gnu), which
# the cross compiler searches, and from the architecture-independent
# headers under /usr/include; programs from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# The arm64 C library that the multiarch packages bring (libc6:arm64) is
# where the programs' interpreter path points, so qemu needs no -L; with
# -L /usr/aarch64-linux-gnu (the cross toolchain's copy) qemu 7.2 hangs in
# the first pthread_create.
find_program(HUELOOM_QEMU_AARCH64 qemu-aarch64)
if(HUELOOM_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HUELOOM_QEMU_AARCH64})
endif()
