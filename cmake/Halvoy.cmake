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

# halvoy_library(<target> DIRS <dir>... [EXCLUDE <dir>...] [LINKS <target>...])
# Every .cpp in the listed folders and their subfolders belongs to the library, but for excluded
# subfolders; a library lists only what lies below it. Includes name their path from the
# repository root, the one include root.
function(halvoy_library target)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;LINKS" ${ARGN})
  halvoy_collect_sources(sources DIRS ${ARG_DIRS} EXCLUDE ${ARG_EXCLUDE})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
endfunction()

# halvoy_test(<target> DIRS <dir>... [EXCLUDE <dir>...] LINKS <target>... [LOCK <name>])
# One test executable per library; its Main.cpp initialises the libraries under test. LOCK runs its
# cases one at a time (they share server objects).
function(halvoy_test target)
  cmake_parse_arguments(ARG "" "LOCK" "DIRS;EXCLUDE;LINKS" ${ARGN})
  halvoy_collect_sources(sources DIRS ${ARG_DIRS} EXCLUDE ${ARG_EXCLUDE})
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} halvoy_testsupport GTest::gtest GTest::gmock)
  # The test sources are mostly GoogleTest macros, which optimised under the sanitizers cost about
  # half the build; unoptimised they keep every check, and the libraries under test stay optimised.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  set(lock)
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${lock})
endfunction()
