# What a Debian package holds beyond the files `make install` writes. CPack runs this
# (CPACK_PRE_BUILD_SCRIPTS) once every component is installed in its own staging folder,
# <CPACK_TEMPORARY_INSTALL_DIRECTORY>/<component>, and before it makes the packages of them.
# In each package: the manual pages compressed, and in /usr/share/doc/<package> the
# copyright file and a changelog.gz made from the version (a native package, so there is no
# upstream changelog beside it). gzip -n leaves the name and time out of the header, so that
# the same files compress the same way; the changelog's date is SOURCE_DATE_EPOCH where that
# is set (string(TIMESTAMP) reads it) and the packaging time otherwise.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return() # another generator's package, such as a tarball, holds what `make install` writes
endif()
find_program(ZELNO_GZIP gzip)
if(NOT ZELNO_GZIP)
  message(FATAL_ERROR "gzip is needed to compress the packages' manual pages and changelogs")
endif()

function(zelno_gzip file)
  execute_process(COMMAND ${ZELNO_GZIP} -9n "${file}" RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT EXISTS "${file}.gz")
    message(FATAL_ERROR "gzip -9n ${file}: status ${status}\n${err}")
  endif()
endfunction()

string(TIMESTAMP zelno_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT package OR NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "component ${component}: no package name, or nothing staged in ${root}")
  endif()

  file(GLOB_RECURSE pages LIST_DIRECTORIES false "${root}/share/man/*")
  foreach(page IN LISTS pages)
    if(IS_SYMLINK "${page}")
      message(FATAL_ERROR "${page} is a link: it would lead to a page that is compressed away")
    endif()
    if(NOT page MATCHES "\\.gz$")
      zelno_gzip("${page}")
    endif()
  endforeach()

  set(doc "${root}/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  configure_file("${CPACK_ZELNO_COPYRIGHT}" "${doc}/copyright" COPYONLY)
  file(WRITE "${doc}/changelog"
"${CPACK_DEBIAN_PACKAGE_SOURCE} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * zelno ${CPACK_PACKAGE_VERSION}, packaged with CPack from the project's sources.

 -- ${CPACK_PACKAGE_CONTACT}  ${zelno_date}
")
  zelno_gzip("${doc}/changelog")
  file(CHMOD "${doc}/copyright" "${doc}/changelog.gz"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
