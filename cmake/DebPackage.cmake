# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of the Debian
# package, before they are packed: gives them the shape Debian's policy
# asks of a package, which a plain `cmake --install` does not need.
#   - the manual page gzip-compressed;
#   - /usr/share/doc/hueloom/copyright holding every licence notice, in place
#     of the separate licence files;
#   - a changelog.gz;
#   - the executable without its .comment and .note sections.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/hueloom)

# gzip -9n: best compression and no name or time stamp, so the result is the
# same on every build.
function(gzip_in_place file)
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed: ${status}")
  endif()
endfunction()

gzip_in_place(${root}/share/man/man1/hueloom.1)

file(READ ${doc}/LICENSE project_license)
set(copyright "hueloom ${CPACK_PACKAGE_VERSION}\n\n${project_license}")
file(GLOB data_licenses LIST_DIRECTORIES false ${doc}/*)
list(REMOVE_ITEM data_licenses ${doc}/LICENSE)
foreach(file IN LISTS data_licenses)
  file(READ ${file} text)
  get_filename_component(name ${file} NAME)
  string(APPEND copyright
         "\nThe color-name table built into /usr/bin/hueloom comes with this notice\n(${name}):\n\n${text}")
  file(REMOVE ${file})
endforeach()
file(REMOVE ${doc}/LICENSE)
file(WRITE ${doc}/copyright "${copyright}")

file(WRITE ${doc}/changelog "hueloom (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${CPACK_HUELOOM_CHANGELOG_DATE}
")
gzip_in_place(${doc}/changelog)

# dh_strip does the same; CPack's own strip leaves these sections.
find_program(strip_tool strip REQUIRED)
execute_process(COMMAND ${strip_tool} --remove-section=.comment --remove-section=.note ${root}/bin/hueloom
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "strip ${root}/bin/hueloom failed: ${status}")
endif()
