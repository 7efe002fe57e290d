# Helpers that turn a folder of sources into a library and a folder of tests into a suite.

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
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# qor_test_suite(folder): tests/<folder>/*.cpp form the executable test_<folder>,
# linked against the library of the same folder; every test case is one CTest test.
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
  target_include_directories(test_${folder} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_${folder} PRIVATE ${lib} GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${folder} PRIVATE
    QOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QOR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(test_${folder} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QOR_TEST=1")
endfunction()
