# The .cpp files in the folders and their subfolders, less those under an excluded folder (a
# subfolder that is a library of its own).
function(halvoy_collect_sources out)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(dir IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${dir}/")
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# halvoy_library(<target> DIRS <dir>... [EXCLUDE <dir>...] [LINKS <target>...] [UNITY_SKIP <file>...])
# Every .cpp in the listed folders and their subfolders belongs to the library, but for excluded
# subfolders; a library lists only what lies below it. Includes name their path from the
# repository root, the one include root.
# With HALVOY_UNITY_LIBRARIES the sources are compiled eight to a unit, as the test programs are; a file whose file-local names clash with another file's of the
# library (scripts/unity-clashes) is listed in UNITY_SKIP and compiled alone.
function(halvoy_library target)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;LINKS;UNITY_SKIP" ${ARGN})
  halvoy_collect_sources(sources DIRS ${ARG_DIRS} EXCLUDE ${ARG_EXCLUDE})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  if(HALVOY_UNITY_LIBRARIES)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    if(ARG_UNITY_SKIP)
      set_source_files_properties(${ARG_UNITY_SKIP} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
endfunction()

# A precompiled header per test program (HALVOY_TEST_PCH): GoogleTest, GoogleMock and the standard
# headers the tests include most, and for the programs with screens the Qt headers they include
# most. One per program: the Qt and plain programs' definitions differ, and so do some programs'.
set(HALVOY_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h> <algorithm> <atomic> <chrono> <cstdint>
    <cstring> <filesystem> <fstream> <functional> <map> <memory> <optional> <random> <set> <sstream>
    <string> <thread> <utility> <vector>)
set(HALVOY_TEST_PCH_QT_HEADERS <QApplication> <QComboBox> <QImage> <QKeyEvent> <QLabel> <QLineEdit>
    <QPainter> <QPushButton> <QTableView> <QTimer> <QWidget>)
function(halvoy_test_pch target)
  set(headers ${HALVOY_TEST_PCH_HEADERS})
  if("halvoy_uitestsupport" IN_LIST ARGN OR "Qt6::Widgets" IN_LIST ARGN)
    list(APPEND headers ${HALVOY_TEST_PCH_QT_HEADERS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
  # Without the header's build time in it, ccache finds a unit that loads it again.
  target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
endfunction()

# halvoy_test(<target> DIRS <dir>... [EXCLUDE <dir>...] LINKS <target>... [LOCK <name>]
#             [LOCK_CASES <gtest filter> <name> [<gtest filter> <name>]...] [UNITY [UNITY_SKIP <file>...]]
#             [BATCH <n>])
# One test executable per library; its Main.cpp initialises the libraries under test. LOCK runs its
# cases one at a time (they share server objects). With LOCK_CASES (pairs of a filter and a lock
# name) only the cases a filter names hold its lock, so no other test holding it runs beside them
# (they change what test programs share, such as the print server's default printer or the demo
# database); the executable's other cases run freely.
# UNITY compiles the test sources eight to a unit: most of a test unit's machine code is the
# standard library's and GoogleTest's templates, emitted and instrumented once per unit, and eight
# units of it cost about what three do apart. A file whose file-local names clash with another
# file's, or that sets a macro before its includes, is listed in UNITY_SKIP and compiled alone.
# BATCH runs up to n whole suites of one lock, next to each other, in one test (and process):
# for a program of many short suites, whose starts would cost more than their cases.
function(halvoy_test target)
  cmake_parse_arguments(ARG "UNITY" "LOCK;BATCH" "DIRS;EXCLUDE;LINKS;LOCK_CASES;UNITY_SKIP" ${ARGN})
  halvoy_collect_sources(sources DIRS ${ARG_DIRS} EXCLUDE ${ARG_EXCLUDE})
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} halvoy_testsupport GTest::gtest GTest::gmock)
  # The test sources are mostly GoogleTest macros, which optimised under the sanitizers cost about
  # half the build; unoptimised they keep every check, and the libraries under test stay optimised.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  # Linked at a fixed address: a sanitizer build's pointers to its globals' and types' records are
  # about two million relocations, which the loader applied at every start of a position-independent
  # program (nearly half of test_certificate's start). The objects stay compiled as Qt asks (-fPIC).
  target_link_options(${target} PRIVATE -no-pie)
  if(ARG_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    set_source_files_properties(${ARG_UNITY_SKIP} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  if(HALVOY_TEST_PCH)
    halvoy_test_pch(${target} ${ARG_LINKS})
  endif()
  if(ARG_LOCK_CASES)
    list(LENGTH ARG_LOCK_CASES count)
    math(EXPR odd "${count} % 2")
    if(odd OR ARG_LOCK)
      message(FATAL_ERROR "halvoy_test(${target}): LOCK_CASES takes pairs of a filter and a lock name, without LOCK")
    endif()
  endif()
  # ctest lists the cases before it runs them and makes a test of each suite (cmake/TestSuites.cmake):
  # an ASan program's start with its libraries and Qt costs about as much as a typical case, so
  # one process per case would spend half the run starting processes.
  set(exe $<TARGET_FILE:${target}>)
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(script ${CMAKE_SOURCE_DIR}/cmake/TestSuites.cmake)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake CONTENT
"if(EXISTS [==[${exe}]==])
  if(NOT EXISTS [==[${suites}]==] OR NOT [==[${suites}]==] IS_NEWER_THAN [==[${exe}]==]
     OR NOT [==[${suites}]==] IS_NEWER_THAN \${CMAKE_CURRENT_LIST_FILE}
     OR NOT [==[${suites}]==] IS_NEWER_THAN [==[${script}]==])
    set(SUITES_PROGRAM [==[${target}]==])
    set(SUITES_EXE [==[${exe}]==])
    set(SUITES_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
    set(SUITES_FILE [==[${suites}]==])
    set(SUITES_LOCK [==[${ARG_LOCK}]==])
    set(SUITES_LOCK_CASES [==[${ARG_LOCK_CASES}]==])
    set(SUITES_BATCH [==[${ARG_BATCH}]==])
    set(SUITES_ENV [==[QT_QPA_PLATFORM=offscreen]==])
    include([==[${script}]==])
  endif()
  include([==[${suites}]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
endfunction()

# halvoy_version_record(<target> <name> <value> [<name> <value>]...)
# The version record of an executable or module (platform/os/VersionInfo.h): each pair becomes a
# "name=value" text ended by a zero byte in the file's ELF section "halvoy_version", where
# GetVersionInfoValue reads it. Names are those of a desktop version resource (FileDescription,
# FileVersion, ProductName, ...); values are UTF-8.
function(halvoy_version_record target)
  set(pairs ${ARGN})
  list(LENGTH pairs count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "halvoy_version_record(${target}): names and values come in pairs")
  endif()
  set(text "")
  math(EXPR last "${count} - 2")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET pairs ${i} name)
    list(GET pairs ${j} value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    # Each entry is a string literal of its own, so no escape runs into the next one.
    string(APPEND text "\n    \"${name}=${value}\\0\"")
  endforeach()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.cpp)
  file(CONFIGURE OUTPUT ${file} CONTENT "// Generated by halvoy_version_record: the version record of ${target}.
__attribute__((section(\"halvoy_version\"), used)) static const char kVersionRecord[] =@text@;
" @ONLY)
  target_sources(${target} PRIVATE ${file})
endfunction()
