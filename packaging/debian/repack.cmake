# Run by CPack after it has made the Debian package. CPack counts Installed-Size from the sizes
# the file system gives its staged directories, which differ from one file system to another,
# and takes the modes of the package's own members from the umask. This counts the size as
# Debian does, one KiB per directory and each file rounded up to whole KiB, and has dpkg-deb
# pack the same members again: sorted, owned by root, dated no later than SOURCE_DATE_EPOCH.
find_program(dpkg_deb dpkg-deb REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(root "${package}.root")
  file(REMOVE_RECURSE "${root}")
  execute_process(COMMAND "${dpkg_deb}" --raw-extract "${package}" "${root}" COMMAND_ERROR_IS_FATAL ANY)

  file(GLOB_RECURSE members LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
  set(kib 0)
  foreach(member IN LISTS members)
    if(member MATCHES "^DEBIAN(/|$)")
      continue()
    endif()
    if(IS_DIRECTORY "${root}/${member}" OR IS_SYMLINK "${root}/${member}")
      math(EXPR kib "${kib} + 1")
    else()
      file(SIZE "${root}/${member}" bytes)
      math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
    endif()
  endforeach()
  file(READ "${root}/DEBIAN/control" control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
  file(WRITE "${root}/DEBIAN/control" "${control}")

  execute_process(COMMAND "${dpkg_deb}" --root-owner-group -Zxz --build "${root}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${root}")
endforeach()
