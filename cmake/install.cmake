# SPDX-License-Identifier: Apache-2.0
# What `cmake --install` puts in place: the programs (veldwipe, zem, the simulated control
# zemsim) with their manual pages, the library (its static archives and public headers) with a
# CMake package config and pkg-config files, so that another program can use the remote
# operations and the PNG writer:
#   find_package(zem REQUIRED)  then  target_link_libraries(app PRIVATE zem::zem zem::zem_png)
#   or: c++ -std=c++20 app.cpp $(pkg-config --cflags --libs zem-png)
# and the files of packaging/ that belong in the system's own places.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZEM_LIBRARIES zem_platform zem_serial zem_link zem_local zem_remote zem_display zem_screen
                  zem_png)
set(ZEM_INCLUDE_SUBDIR zem)

# Headers that stay in the tree: the layers' internals, the devices and the clock of the tests,
# and the serial driver's port table with com.h, which declares the driver's receive handler on
# it (programs reach the line through the link layer above).
set(ZEM_PRIVATE_HEADERS link/internal.h local/internal.h platform/fake_keyboard.h
                        platform/serial_memory.h platform/virtual_clock.h serial/com.h
                        serial/port_table.h)

# The umbrella target of the library: the remote operations and everything below them. The PNG
# writer, which brings libpng along, is zem::zem_png beside it.
add_library(zem INTERFACE)
target_link_libraries(zem INTERFACE zem_platform zem_serial zem_link zem_local zem_remote
                                    zem_display zem_screen)

foreach(library ${ZEM_LIBRARIES})
  target_include_directories(${library} INTERFACE
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${ZEM_INCLUDE_SUBDIR}>)
  get_target_property(source_dir ${library} SOURCE_DIR)
  get_filename_component(folder ${source_dir} NAME)
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${source_dir}/*.h)
  list(REMOVE_ITEM headers ${ZEM_PRIVATE_HEADERS})
  list(TRANSFORM headers PREPEND ${CMAKE_SOURCE_DIR}/)
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${ZEM_INCLUDE_SUBDIR}/${folder})
endforeach()
install(FILES ${ZEM_GENERATED_DIR}/zem_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${ZEM_INCLUDE_SUBDIR})

install(TARGETS ${ZEM_LIBRARIES} zem EXPORT zemTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS veldwipe zem_program zemsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(ZEM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zem)
install(EXPORT zemTargets NAMESPACE zem:: DESTINATION ${ZEM_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zemConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/zemConfig.cmake INSTALL_DESTINATION ${ZEM_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zemConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zemConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/zemConfigVersion.cmake DESTINATION ${ZEM_CMAKE_DIR})

# pkg-config: zem, the archives in link order and the threads they need; zem-png, the PNG
# writer on top of it with libpng.
set(ZEM_PC_LIBS "")
foreach(library zem_remote zem_screen zem_display zem_local zem_link zem_serial zem_platform)
  string(APPEND ZEM_PC_LIBS " -l${library}")
endforeach()
# The prefix is found from where the file lies, so that an install with --prefix elsewhere
# (a package's staging directory) still points at its own files.
file(RELATIVE_PATH ZEM_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" ZEM_PC_TO_PREFIX "${ZEM_PC_TO_PREFIX}")
foreach(module zem zem-png)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${module}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${module}.pc
    @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${module}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The licence (also in the form Debian reads, packaging/copyright) and what each version brings.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/NEWS.md
  ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Files that other parts of the tree leave in packaging/, installed where the system looks
# for them as soon as they are there:
#   packaging/bash-completion/<command>  the shell completion of <command>
#   packaging/systemd/<unit>             a systemd unit (.service, .socket, .timer, .path)
file(GLOB ZEM_COMPLETIONS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/bash-completion/*)
install(FILES ${ZEM_COMPLETIONS} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
file(GLOB ZEM_UNITS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/systemd/*.service
  ${CMAKE_SOURCE_DIR}/packaging/systemd/*.socket ${CMAKE_SOURCE_DIR}/packaging/systemd/*.timer
  ${CMAKE_SOURCE_DIR}/packaging/systemd/*.path)
set(ZEM_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
  "Where systemd units are installed (relative: below the prefix)")
install(FILES ${ZEM_UNITS} DESTINATION ${ZEM_SYSTEMD_UNIT_DIR})
