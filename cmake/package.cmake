# SPDX-License-Identifier: Apache-2.0
# The Debian package (`make deb`, or `cpack -G DEB` in a build directory): everything the
# install puts in place, below /usr. The run-time dependencies are read from the programs by
# dpkg-shlibdeps (libpng among them).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zem)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZEM serial tools")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools and library for ZEM CNC controls over a serial line")
# The long description, as Debian wants it: lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION [=[
VELDWIPE deletes the files that an erase command file lists on a ZEM control.
zem is one command-line tool for every remote operation: listings, file
transfer, a backup of the whole control, screen dumps, NC program feeds, a PC
folder served to the control. zemsim is a simulated control for trying out
scripts. The static library beneath them, with its headers, CMake package and
pkg-config files, serves programs of your own.]=])
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# A packager gives the package its maintainer: -DZEM_PACKAGE_MAINTAINER="Name <address>".
set(ZEM_PACKAGE_MAINTAINER "ZEM serial tools maintainers <zem-maintainers@example.org>"
  CACHE STRING "The maintainer named in the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZEM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The static archives of the PNG writer want libpng's headers and archive to link against.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libpng-dev, pkg-config")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# Debian wants a changelog in a package that is its own upstream, beside the licence: one entry
# for this version that points at NEWS.md. Dated at configuration, or by SOURCE_DATE_EPOCH for
# a package that is the same at every build.
string(TIMESTAMP ZEM_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
find_program(ZEM_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND ${ZEM_GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/changelog)
add_custom_target(zem_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
