# What `cmake --install` puts where, and the Debian package of the tool.
#
# Components: "tool" is the executable with its manual page, shell
# completions, licence notices and the shared library it runs with (the
# .deb holds only this); "dev" is the static libraries, the shared
# library's link name, the public headers, the CMake package and the
# pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(HUELOOM_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/hueloom)

# --- The tool ---
if(TARGET hueloom)
  # Resolve every symbol at load time so the whole GOT can be read-only
  # (with the default -z relro), as Debian's hardened builds do.
  target_link_options(hueloom PRIVATE -Wl,-z,now)
  # The installed tool finds the shared library beside it in any prefix.
  file(RELATIVE_PATH HUELOOM_BIN_TO_LIB /root/${CMAKE_INSTALL_BINDIR} /root/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(hueloom PROPERTIES INSTALL_RPATH "$ORIGIN/${HUELOOM_BIN_TO_LIB}")
  install(TARGETS hueloom RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  install(TARGETS hueloom_decoder RUNTIME DESTINATION ${HUELOOM_DECODER_DIR} COMPONENT tool)
  # A copy in the build tree, so that `man build/<variant>/man/hueloom.1`
  # shows the page that gets installed.
  configure_file(man/hueloom.1 ${PROJECT_BINARY_DIR}/man/hueloom.1 COPYONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/hueloom.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  install(FILES completions/hueloom.bash RENAME hueloom
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tool)
  install(FILES completions/_hueloom
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT tool)
  install(FILES completions/hueloom.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT tool)
endif()

# --- Licence notices: the project's, and the color-name data's ---
file(GLOB hueloom_data_licenses CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/data/*LICEN* ${PROJECT_SOURCE_DIR}/data/*Licen* ${PROJECT_SOURCE_DIR}/data/*licen*)
list(REMOVE_DUPLICATES hueloom_data_licenses)
install(FILES LICENSE ${hueloom_data_licenses} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tool)

# --- The libraries as a CMake package and a pkg-config module ---
# The public headers hold no arithmetic of their own, so programs are built
# with their own options: none is imposed.
set(hueloom_install_targets hueloom_engine)
if(TARGET hueloom_shared)
  list(APPEND hueloom_install_targets hueloom_shared hueloom_static)
  # A program linked with the static library links the decoders' libraries
  # too, by name.
  set(HUELOOM_STATIC_LINKS png z jpeg gif tiff webp webpdemux squish lcms2 utf8proc seccomp ${CMAKE_DL_LIBS})
  target_link_libraries(hueloom_static INTERFACE "$<INSTALL_INTERFACE:${HUELOOM_STATIC_LINKS}>")
  install(TARGETS hueloom_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT tool NAMELINK_SKIP)
  install(DIRECTORY src/library/include/hueloom DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev
          FILES_MATCHING PATTERN "*.hpp")
  install(FILES ${PROJECT_BINARY_DIR}/src/generated/library/hueloom/version.hpp
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hueloom COMPONENT dev)
endif()
install(TARGETS ${hueloom_install_targets} EXPORT hueloomTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
)
# Only lib/include/hueloom is public; lib/src holds the private headers.
install(DIRECTORY lib/include/hueloom DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev
        FILES_MATCHING PATTERN "*.hpp")
install(EXPORT hueloomTargets NAMESPACE hueloom:: FILE hueloomTargets.cmake
        DESTINATION ${HUELOOM_CMAKE_PACKAGE_DIR} COMPONENT dev)
configure_package_config_file(cmake/hueloomConfig.cmake.in ${PROJECT_BINARY_DIR}/hueloomConfig.cmake
                              INSTALL_DESTINATION ${HUELOOM_CMAKE_PACKAGE_DIR})
# Before 1.0 a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/hueloomConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/hueloomConfig.cmake ${PROJECT_BINARY_DIR}/hueloomConfigVersion.cmake
        DESTINATION ${HUELOOM_CMAKE_PACKAGE_DIR} COMPONENT dev)

# The .pc file finds the prefix from its own place, so the installed tree
# can be moved (or installed with --prefix) and still be right.
file(RELATIVE_PATH HUELOOM_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" HUELOOM_PC_TO_PREFIX "${HUELOOM_PC_TO_PREFIX}")
# With the library: -lhueloom, the engine inside; a build of the engine
# alone (HUELOOM_BUILD_TOOL=OFF) has only -lhueloom_engine to give.
if(TARGET hueloom_shared)
  list(TRANSFORM HUELOOM_STATIC_LINKS PREPEND -l OUTPUT_VARIABLE HUELOOM_PC_STATIC_LINKS)
  list(JOIN HUELOOM_PC_STATIC_LINKS " " HUELOOM_PC_STATIC_LINKS)
  set(HUELOOM_PC_LIBS "-lhueloom -pthread")
  set(HUELOOM_PC_LIBS_PRIVATE "-lhueloom_engine ${HUELOOM_PC_STATIC_LINKS}")
else()
  set(HUELOOM_PC_LIBS "-lhueloom_engine -pthread")
  set(HUELOOM_PC_LIBS_PRIVATE "")
endif()
configure_file(cmake/hueloom.pc.in ${PROJECT_BINARY_DIR}/hueloom.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/hueloom.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# --- Debian package of the tool: cpack -G DEB ---
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hueloom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the hueloom authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Generate a color palette from an image right on the command line")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# One package made of the "tool" component alone.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};tool;/")
set(HUELOOM_DEB_MAINTAINER "hueloom maintainers <maintainers@users.noreply.c-seed-14c38ff3.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${HUELOOM_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends: the Debian library packages of the libraries the executable
# links, with the versions their symbols and shlibs files give, as
# dpkg-shlibdeps finds them; and, by hand, the libraries loaded at run time,
# which dpkg-shlibdeps therefore cannot see: libcurl, for URL inputs
# (main/intake/source/curl_library.hpp; 7.85.0 is the first release with
# CURLOPT_PROTOCOLS_STR, which the fetch code sets), and the libraries of the
# HEIF, AVIF, JPEG XL and SVG decoders (main/intake/decode/*_library*.hpp),
# GLib's two functions that free what librsvg returns included. Each
# version is the highest that the package's symbols file (its shlibs file,
# for libavif) gives for the functions the decoders call, e.g. heif_init's
# 1.13.0 and rsvg_handle_get_intrinsic_size_in_pixels's 2.52.5.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libcurl4 (>= 7.85.0), libheif1 (>= 1.13.0), libavif15 (>= 0.11.1), libjxl0.7 (>= 0.6.1), \
librsvg2-2 (>= 2.52.5), libcairo2 (>= 1.2.4), libglib2.0-0 (>= 2.12.0)")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "hueloom reads an image, from a file or an http or https URL, and prints
its palette: the image's main colors found by k-means clustering in CIE
L*a*b*, largest share first, as a table with color swatches, hex, RGB, HSL,
L*a*b*, dominance and nearest color names, or as plain lines for scripts.")
# Policy details (compressed manual page, copyright, changelog) are added
# to the staged files by cmake/DebPackage.cmake.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebPackage.cmake)
# The changelog's date honours SOURCE_DATE_EPOCH, for reproducible packages.
string(TIMESTAMP CPACK_HUELOOM_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
include(CPack)
