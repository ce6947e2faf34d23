# SPDX-License-Identifier: Apache-2.0
# False warnings of one compiler, turned off only for the source files where they arise.
#
# GCC 12 with optimisation (-O2, -O3: the Release build) warns inside the standard library's
# inlined code where nothing is wrong:
# - restrict: std::string's copy when a one-character literal is assigned or prepended
#   (`s = "R"`, `" " + std::to_string(n)`), claiming that a copy of more than 2^63 bytes may
#   overlap itself (GCC bug 105329);
# - array-bounds: std::vector<std::uint8_t>::insert of a run of bytes, claiming an offset
#   past the end of the storage it has just grown.
# Newer compilers do not warn there, and the warning stays on for every other file.
#
#   zem_gcc12_false_warning(restrict listing.cpp ...)   in the folder that compiles the files
function(zem_gcc12_false_warning warning)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -Wno-${warning})
  endif()
endfunction()
