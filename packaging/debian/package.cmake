# The Debian package: tovrak installed as Debian lays a package out, and CPack's DEB generator
# to make tovrak_VERSION_ARCH.deb. Included by CMakeLists.txt when TOVRAK_DEBIAN_PACKAGE is on;
# configure with CMAKE_INSTALL_PREFIX=/usr and build with Debian's flags (dpkg-buildflags).
#
#   /usr/bin/tovrak and the other programs   dynamically linked, stripped by CPack (src/cli)
#   /usr/share/man/man1/tovrak.1.gz and the others   gzip -9n: best compression, no name or time
#   /usr/share/doc/tovrak/copyright          machine-readable, the licence from LICENSE
#   /usr/share/doc/tovrak/changelog.gz       a native package's changelog
#   /usr/share/doc/tovrak/README.md          where the man pages send their readers for the format
#   /usr/share/doc/tovrak/NEWS.md            what each release changed

find_program(TOVRAK_GZIP gzip REQUIRED)
set(debian_dir ${CMAKE_BINARY_DIR}/debian)

# The copyright file holds LICENSE's text as its License paragraph: every line indented by one
# space, blank lines written as " .", and the title and copyright lines left to the fields above.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(tovrak_license_paragraphs "")
set(in_permission FALSE)
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Permission ")
    set(in_permission TRUE)
  endif()
  if(NOT in_permission)
    continue()
  endif()
  if(line STREQUAL "")
    string(APPEND tovrak_license_paragraphs " .\n")
  else()
    string(APPEND tovrak_license_paragraphs " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" tovrak_license_paragraphs "${tovrak_license_paragraphs}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${debian_dir}/copyright @ONLY)

# The changelog's date, in the form Debian's changelogs use, from the same time as the release.
string(TIMESTAMP tovrak_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${debian_dir}/changelog @ONLY)

set(debian_docs ${debian_dir}/changelog.gz)
set(debian_man_pages "")
foreach(program IN LISTS tovrak_programs)
  add_custom_command(OUTPUT ${debian_dir}/${program}.1.gz
    COMMAND ${TOVRAK_GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/${program}.1 > ${debian_dir}/${program}.1.gz
    DEPENDS ${CMAKE_BINARY_DIR}/${program}.1 VERBATIM)
  list(APPEND debian_man_pages ${debian_dir}/${program}.1.gz)
endforeach()
add_custom_command(OUTPUT ${debian_dir}/changelog.gz
  COMMAND ${TOVRAK_GZIP} -9 -n -c ${debian_dir}/changelog > ${debian_dir}/changelog.gz
  DEPENDS ${debian_dir}/changelog VERBATIM)
add_custom_target(debian_docs ALL DEPENDS ${debian_man_pages} ${debian_dir}/changelog.gz)

install(TARGETS ${tovrak_programs} RUNTIME DESTINATION bin)
install(FILES ${debian_man_pages} DESTINATION share/man/man1)
install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/NEWS.md DESTINATION share/doc/tovrak)

set(CPACK_GENERATOR DEB)
# The directories CPack stages the package in are made under the umask of whoever runs it;
# they are set to 0755 before packing, so that the package's modes never depend on it.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/directory_modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/repack.cmake)
set(CPACK_PACKAGE_NAME tovrak)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOVRAK_MAINTAINER}")
# The project has no one address that holds for every clone: a distributor names its own.
if(TOVRAK_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TOVRAK_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "split a disk image into its region files and pack them back")
# CPack puts the summary first and indents the rest, a blank line marking a new paragraph.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tovrak splits a disk image into its main region, main.x, and one
numbered file for each region that its region table lists, 00.bin to
fe.bin. tovrak-pack puts such files, changed or not, back into the image
and writes a new one. tovrak-list shows what an image holds and how much
room a change has, without writing a file. tovrak-diff tells which parts
of two images differ, region by region wherever each lies.

They copy every byte exactly and fail with a one-line message rather than
leave a wrong file behind. The image format is told in
/usr/share/doc/tovrak/README.md.")
include(CPack)
