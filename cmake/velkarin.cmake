# Shared build helpers. Every library and test area globs its own sources so that adding a file
# needs no build edit; CONFIGURE_DEPENDS re-runs the glob when files come or go.

# velkarin_pch(<target> [GROUP <name>]): the heavy headers nearly every file includes, parsed once
# per group of targets: the first target of a group builds the precompiled header and the others
# reuse it (they share compile options and definitions, which reuse requires). CI time is a
# feature: this more than halves a clean build.
function(velkarin_pch target)
  cmake_parse_arguments(ARG "" "GROUP" "" ${ARGN})
  if(NOT ARG_GROUP)
    set(ARG_GROUP code)
  endif()
  get_property(host GLOBAL PROPERTY VELKARIN_PCH_HOST_${ARG_GROUP})
  if(host)
    target_precompile_headers(${target} REUSE_FROM ${host})
    return()
  endif()
  set_property(GLOBAL PROPERTY VELKARIN_PCH_HOST_${ARG_GROUP} ${target})
  target_precompile_headers(${target} PRIVATE
    <boost/json.hpp> <string> <vector> <map> <optional> <functional> <filesystem>
    "${PROJECT_SOURCE_DIR}/libs/common/include/velkarin/common/asio.hpp")
  if(ARG_GROUP STREQUAL "tests")
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
  endif()
endfunction()

# velkarin_library(<name> DEPS <targets...>): libs/<name> with include/ and src/.
function(velkarin_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(srcs)
    add_library(velkarin_${name} STATIC ${srcs})
    target_include_directories(velkarin_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                                PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(velkarin_${name} PUBLIC ${ARG_DEPS})
    velkarin_pch(velkarin_${name})
  else()
    # A library whose first sources have not landed yet: headers only.
    add_library(velkarin_${name} INTERFACE)
    target_include_directories(velkarin_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(velkarin_${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(velkarin::${name} ALIAS velkarin_${name})
endfunction()

# velkarin_test_area(<dir> DEPS <targets...>): one GoogleTest executable per folder under tests/.
# Tests find the built programs in VELKARIN_BIN_DIR (compiled into velkarin_testing).
function(velkarin_test_area dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(target test_${dir})
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} velkarin_testing GTest::gtest GTest::gmock GTest::gtest_main)
  velkarin_pch(${target} GROUP tests)
  # g++ 12 at -O2 reports std::string copies out of constant tables of cases as out of bounds
  # or overflowing (known false positives of its bounds analyses).
  target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# velkarin_embed_files(<output.cpp> DIR <folder> HEADER <h> NAMESPACE <ns> FUNCTION <fn>
#                      [COMPRESS_WITH <packer target>]): every file under DIR compiled into
# <output.cpp> as a PageAsset {served path, bytes} table (see cmake/embed_files.cmake). With
# COMPRESS_WITH, each file is first packed by that program ("<packer> <in> <out>") and the table
# holds the packed bytes under the original path.
function(velkarin_embed_files output)
  cmake_parse_arguments(ARG "" "DIR;HEADER;NAMESPACE;FUNCTION;COMPRESS_WITH" "" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${ARG_DIR}/*)
  list(SORT files)
  set(base ${ARG_DIR})
  set(suffix "")
  if(ARG_COMPRESS_WITH)
    set(base ${CMAKE_CURRENT_BINARY_DIR}/packed)
    set(suffix "\\.br")
    set(packed "")
    foreach(file IN LISTS files)
      file(RELATIVE_PATH rel ${ARG_DIR} ${file})
      set(out ${base}/${rel}.br)
      add_custom_command(OUTPUT ${out}
        COMMAND $<TARGET_FILE:${ARG_COMPRESS_WITH}> ${file} ${out}
        DEPENDS ${file} ${ARG_COMPRESS_WITH}
        VERBATIM)
      list(APPEND packed ${out})
    endforeach()
    set(files ${packed})
  endif()
  string(REPLACE ";" "|" inputs "${files}")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DBASE=${base} -DINPUTS=${inputs}
            -DSTRIP_SUFFIX=${suffix} -DHEADER=${ARG_HEADER} -DNAMESPACE=${ARG_NAMESPACE}
            -DFUNCTION=${ARG_FUNCTION} -P ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding ${ARG_DIR}"
    VERBATIM)
endfunction()
