# Helpers that turn a folder of sources into a library and a folder of tests into a suite,
# and the settings that keep a cold build cheap (see "How the build stays cheap" in README).

# Unity (jumbo) builds: each target compiles its sources in batches, one translation unit
# a batch, so the system headers (nine tenths of what a file's compile reads) are read once
# a batch instead of once a file. A file whose file-local names (anonymous-namespace or
# static helpers, macros) clash with a neighbour's is listed in cmake/UnitySkip.cmake and
# compiled alone; better, give the clashing name a file-specific spelling.
option(QOR_UNITY "Compile each target's sources in batches (unity build)" ON)
set(QOR_UNITY_BATCH 16 CACHE STRING "Sources per unity batch")
include(${CMAKE_CURRENT_LIST_DIR}/UnitySkip.cmake)

# The files of cmake/UnitySkip.cmake that compile together form groups of their own
# (cmake/UnityGroups.cmake, written by scripts/unity-groups.py): GROUP:FILE entries.
include(${CMAKE_CURRENT_LIST_DIR}/UnityGroups.cmake OPTIONAL)
foreach(entry IN LISTS QOR_UNITY_GROUPS)
  string(REGEX MATCH "^([^:]+):(.+)$" _ "${entry}")
  set(QOR_UNITY_GROUP_OF_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
endforeach()

# qor_speed_up(target): unity batches for one target. The target's sources go in order
# into batches of QOR_UNITY_BATCH; a skipped file joins its group of
# cmake/UnityGroups.cmake or, in none, is compiled alone.
function(qor_speed_up target)
  get_target_property(srcs ${target} SOURCES)
  set(n 0)
  foreach(src IN LISTS srcs)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    # The platform's library tables (platform/*/…Api.h) rename the library's functions
    # by macros: a file that includes one is compiled alone.
    file(STRINGS ${src} api REGEX "^#include \"(platform/[a-z/]+/)?[A-Za-z]+Api\\.h\"")
    get_source_file_property(alone ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(api OR alone)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    elseif(rel IN_LIST QOR_UNITY_SKIP)
      if(DEFINED QOR_UNITY_GROUP_OF_${rel})
        set_source_files_properties(${src} PROPERTIES UNITY_GROUP "s_${QOR_UNITY_GROUP_OF_${rel}}")
      else()
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    else()
      math(EXPR batch "${n} / ${QOR_UNITY_BATCH}")
      math(EXPR n "${n} + 1")
      set_source_files_properties(${src} PROPERTIES UNITY_GROUP "${batch}")
    endif()
  endforeach()
  if(QOR_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # Inside a batch GCC takes each source for a header and warns when a test's class
    # derives from a fixture in an anonymous namespace; in a source file that is fine.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# qor_fixed_address(target): links an executable at a fixed address (not position-
# independent). The sources stay position-independent (the panel's shared library
# takes them too); a test suite starts once a test and a position-independent one
# applies a relocation to every pointer in its data at each start: about a million
# in the sanitizer tree, where the sanitizers' tables point at names and code,
# a tenth of a second of every test's run. The program itself keeps address
# randomisation outside the sanitizer tree.
function(qor_fixed_address target)
  target_link_options(${target} PRIVATE -no-pie)
endfunction()

# qor_library_pch(target): with clang (the sanitizer tree), a library's own precompiled
# header of the standard headers most of its sources include: parsing them cost each of
# a library's translation units (a unity batch, or a file compiled alone) two to three
# seconds there. Each library makes its header once with its own flags. GCC 12 is left
# without: the standard headers' inlined string code, read from a precompiled header,
# draws its false array-bounds and string-overflow warnings (those of GCC bug 105651).
set(QOR_LIB_PCH_HEADERS <algorithm> <atomic> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
    <functional> <map> <memory> <mutex> <string> <vector>)
function(qor_library_pch target)
  if(NOT QOR_PCH OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  target_precompile_headers(${target} PRIVATE ${QOR_LIB_PCH_HEADERS})
endfunction()

# qor_library(name folder dep...): a static library of every .cpp under folder
# (src/app/main holds the program's entry point and is left out). A folder with
# no sources yet becomes an interface library so the layer chain stays intact.
function(qor_library name folder)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/src/app/main/")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARGN})
    target_compile_options(${name} PRIVATE ${QOR_COVERAGE_FLAGS})
    qor_speed_up(${name})
    qor_library_pch(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# Suites that follow a real-time input in step with its output (the record dialog's
# monitor) or time what the program sends as it arrives (MIDI played through the
# program, each event within 10 ms) run while no other test runs, when each suite is
# one test (a comma list).
set(QOR_SERIAL_SUITES "RecordDialogFixture,MidiPlayThroughProgram")

# qor_test_flags(target): the compile settings every test source shares (the suites and
# the test support objects): the same flags, so that they share one precompiled header.
function(qor_test_flags target)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE
    QOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QOR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # The test programs' own code is not optimised, in the sanitizer tree and in an
  # optimised one alike: their time goes into the code they test (which keeps the
  # tree's own level), while their sources are much of what a tree compiles, most of it
  # in the optimiser (-Og cost a test batch a quarter more than -O0). Their heavy
  # loops are in tests/support/Numeric.cpp, which is optimised.
  target_compile_options(${target} PRIVATE -O0)
  # `if (c) EXPECT_…(…) << …;` is how the tests check a case's optional step; the
  # assertion macros guard their own "else", which GCC does not see.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-dangling-else)
    if(QOR_UNITY)
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# The objects every suite links (tests/support: each test starts with the environment its
# program started with), compiled once for all suites. They also carry the tests'
# precompiled header: the test framework and the standard headers most test files
# include, which were otherwise parsed again in every batch of every suite (a third to a
# half of a test batch's compile). Each suite reuses it (its flags are the same).
set(QOR_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <chrono> <cmath> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <sstream> <string> <thread> <vector>)
function(qor_test_support)
  if(TARGET qor_test_support)
    return()
  endif()
  add_library(qor_test_support OBJECT ${CMAKE_SOURCE_DIR}/tests/support/KeepEnvironment.cpp)
  target_link_libraries(qor_test_support PUBLIC GTest::gtest)
  qor_test_flags(qor_test_support)
  # Compiled as the suites' own sources are (position-independent executable code):
  # the precompiled header holds only for the same code model.
  set_target_properties(qor_test_support PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(qor_test_support PRIVATE -fPIE)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(qor_test_support PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
  if(QOR_PCH)
    target_precompile_headers(qor_test_support PRIVATE ${QOR_TEST_PCH_HEADERS})
  endif()
  # The tests' block arithmetic (tests/support/Numeric.cpp): always optimised and, in the
  # sanitizer tree, uninstrumented. Reference comparisons spent most of their time in
  # these loops there, compiled at -O0 with every access checked.
  add_library(qor_test_numeric OBJECT ${CMAKE_SOURCE_DIR}/tests/support/Numeric.cpp)
  target_include_directories(qor_test_numeric PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set_target_properties(qor_test_numeric PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(qor_test_numeric PRIVATE -fPIE -O2)
  if(QOR_SANITIZE)
    target_compile_options(qor_test_numeric PRIVATE -fno-sanitize=all)
  endif()
endfunction()

# qor_test_suite(folder): tests/<folder>/*.cpp form the executable test_<folder>,
# linked against the library of the same folder; every test case is one CTest test,
# or, with QOR_TEST_PER_SUITE, every test suite (the journey's cases stay one a test).
function(qor_test_suite folder)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(lib ${folder})
  if(folder STREQUAL "panel")
    set(lib QorControlPanel)
  endif()
  add_executable(test_${folder} ${srcs})
  # Every suite restores the environment after each test (tests/support).
  qor_test_support()
  target_link_libraries(test_${folder} PRIVATE qor_test_support qor_test_numeric ${lib} GTest::gtest_main GTest::gmock)
  qor_test_flags(test_${folder})
  if(QOR_PCH)
    target_precompile_headers(test_${folder} REUSE_FROM qor_test_support)
  endif()
  qor_speed_up(test_${folder})
  qor_fixed_address(test_${folder})
  if(QOR_TEST_PER_SUITE AND NOT folder STREQUAL "journey")
    # One CTest test a suite (see QOR_TEST_PER_SUITE); the list is written when the
    # program is linked.
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/test_${folder}_suites.cmake)
    set(launcher "")
    if(QOR_SANITIZE)
      # The leak checker's own crash at exit is told apart from a failing case there.
      set(launcher ${CMAKE_SOURCE_DIR}/scripts/sanitized-test.sh)
    endif()
    add_custom_command(TARGET test_${folder} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:test_${folder}> -D PREFIX=${folder} -D LAUNCHER=${launcher}
              -D OUT=${list_file} -D SERIAL=${QOR_SERIAL_SUITES} -D GROUP_CASES=${QOR_TEST_GROUP_CASES} -P ${CMAKE_SOURCE_DIR}/cmake/SuiteTests.cmake
      VERBATIM)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/test_${folder}_suites_include.cmake)
    file(WRITE ${include_file}
      "if(EXISTS \"${list_file}\")\n  include(\"${list_file}\")\nelse()\n"
      "  add_test(test_${folder}_NOT_BUILT test_${folder}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  else()
    gtest_discover_tests(test_${folder} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QOR_TEST=1")
  endif()
endfunction()
