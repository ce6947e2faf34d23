# What `cmake --install` puts in place: the programs, their manual pages, the library (its
# static archives and headers) with a CMake package config and a pkg-config file, so that
# another program can use the remote operations:
#   find_package(zem REQUIRED)  then  target_link_libraries(app PRIVATE zem::zem)
#   or: c++ -std=c++20 app.cpp $(pkg-config --cflags --libs zem)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZEM_LIBRARIES zem_platform zem_serial zem_link zem_local zem_remote zem_display zem_screen)
set(ZEM_INCLUDE_SUBDIR zem)

# The umbrella target of the library: the remote operations and everything below them.
add_library(zem INTERFACE)
target_link_libraries(zem INTERFACE ${ZEM_LIBRARIES})

foreach(library ${ZEM_LIBRARIES})
  target_include_directories(${library} INTERFACE
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${ZEM_INCLUDE_SUBDIR}>)
  get_target_property(source_dir ${library} SOURCE_DIR)
  get_filename_component(folder ${source_dir} NAME)
  file(GLOB headers CONFIGURE_DEPENDS ${source_dir}/*.h)
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${ZEM_INCLUDE_SUBDIR}/${folder})
endforeach()

install(TARGETS ${ZEM_LIBRARIES} zem EXPORT zemTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS veldwipe zem_program RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(ZEM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zem)
install(EXPORT zemTargets NAMESPACE zem:: DESTINATION ${ZEM_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zemConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/zemConfig.cmake INSTALL_DESTINATION ${ZEM_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zemConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zemConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/zemConfigVersion.cmake DESTINATION ${ZEM_CMAKE_DIR})

# pkg-config: the archives in link order, the threads they need.
set(ZEM_PC_LIBS "")
foreach(library zem_remote zem_screen zem_display zem_local zem_link zem_serial zem_platform)
  string(APPEND ZEM_PC_LIBS " -l${library}")
endforeach()
# The prefix is found from where the file lies, so that an install with --prefix elsewhere
# (a package's staging directory) still points at its own files.
file(RELATIVE_PATH ZEM_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" ZEM_PC_TO_PREFIX "${ZEM_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zem.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zem.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zem.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
