# Unity builds: a library's or a test binary's files compile as a few large units, so
# the standard library, fmt and Dear ImGui headers that dominate each file's compile
# are parsed and instantiated once per unit instead of once per file (about a third of
# the CPU time). File-local names therefore stay unique within each library and test
# binary. ON, OFF, or a list of target names (quarn_core;quarn_core_tests) to build so.
set(QUARN_UNITY ON CACHE STRING "Unity builds: ON, OFF or a list of targets")
set(QUARN_UNITY_BATCH 48 CACHE STRING "Source files per unity unit (0: the whole target)")
function(quarn_unity target)
  if(QUARN_UNITY STREQUAL "ON" OR target IN_LIST QUARN_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUARN_UNITY_BATCH})
  endif()
endfunction()

# quarn_library(NAME DEPS a b ...): static library quarn_NAME from libs/NAME/src/*.cpp,
# public headers under libs/NAME/include/quarn/NAME/.
function(quarn_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  if(srcs)
    add_library(quarn_${name} STATIC ${srcs})
    target_include_directories(quarn_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(quarn_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    quarn_unity(quarn_${name})
  else()
    add_library(quarn_${name} INTERFACE)
    target_include_directories(quarn_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(quarn_${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(quarn::${name} ALIAS quarn_${name})
endfunction()

# In the sanitizer tree a test program's own files are compiled without the sanitizers:
# instrumenting GoogleTest's expanded macros more than doubles a test unit's compile
# time (two thirds of the tree's, on two cores), while the code under test, the
# libraries and the program, keeps every check. QUARN_SANITIZED_TREE tells those files
# that what they run is sanitized.
function(quarn_test_sanitizers target)
  if(QUARN_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
    target_compile_definitions(${target} PRIVATE QUARN_SANITIZED_TREE=1)
  endif()
endfunction()

# quarn_tests(NAME [LABELS l ...] [LABELLED_TESTS pattern ...] [DEPS ...]): one GoogleTest binary quarn_NAME_tests from
# libs/NAME/tests/*.cpp, linked with the test-support library. Every test gets the library's name as a label plus LABELS
# (gpu, gui, audio, ffmpeg) so that `ctest -L gpu` picks the tests needing that part. With LABELLED_TESTS (GoogleTest
# filter patterns) only the tests they match get LABELS; the others carry the library's name alone and run with EGL's
# vendor list pointed at nothing, so a test there that touches GL fails instead of passing by luck. ALONE_TESTS, a part
# of LABELLED_TESTS, run with no other test beside them: they move the display's one pointer. COSTS (Suite=seconds,
# a suite's sanitized time) lets a parallel ctest without a timing history start the longest suites first, so that
# none of them is left running alone at the end.
function(quarn_tests name)
  if(NOT QUARN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "WINDOW_SET" "TIMEOUT" "LABELS;LABELLED_TESTS;ALONE_TESTS;DEPS;COSTS" ${ARGN})
  if(NOT QUARN_HEADLESS_TESTS AND NOT ARG_WINDOW_SET)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(quarn_${name}_tests ${srcs})
  target_link_libraries(quarn_${name}_tests PRIVATE quarn_${name} ${ARG_DEPS} quarn::testing GTest::gtest GTest::gmock GTest::gtest_main)
  # Test tables build records from their leading fields and leave the rest at their defaults.
  target_compile_options(quarn_${name}_tests PRIVATE -Wno-missing-field-initializers)
  quarn_test_sanitizers(quarn_${name}_tests)
  quarn_unity(quarn_${name}_tests)
  # GoogleTest's header costs about a second in every test file; a binary of several
  # files parses it once. Below that the header's own build costs more than it saves.
  list(LENGTH srcs file_count)
  if(QUARN_TEST_PCH AND file_count GREATER_EQUAL 4)
    target_precompile_headers(quarn_${name}_tests PRIVATE <gtest/gtest.h> <filesystem> <fstream> <string> <vector>)
  endif()
  target_compile_definitions(quarn_${name}_tests PRIVATE
    QUARN_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    QUARN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # The discovery script splits any list given in PROPERTIES, so the labels travel as
  # one comma-joined label; `ctest -L` takes a regular expression, so `-L gpu` still
  # selects "render,gpu".
  set(labels ${name} ${ARG_LABELS})
  list(REMOVE_DUPLICATES labels)
  list(JOIN labels "," labels)
  if(NOT ARG_LABELLED_TESTS)
    quarn_discover_tests(quarn_${name}_tests TIMEOUT ${ARG_TIMEOUT} COSTS ${ARG_COSTS} PROPERTIES LABELS "${labels}")
    return()
  endif()
  list(JOIN ARG_LABELLED_TESTS ":" filter)
  set(side_by_side "${filter}")
  if(ARG_ALONE_TESTS)
    list(JOIN ARG_ALONE_TESTS ":" alone)
    quarn_discover_tests(quarn_${name}_tests FILTER "${alone}" SUFFIX " (window alone)" TIMEOUT ${ARG_TIMEOUT}
      COSTS ${ARG_COSTS} PROPERTIES LABELS "${labels}" RUN_SERIAL TRUE)
    set(side_by_side "${filter}-${alone}")
  endif()
  quarn_discover_tests(quarn_${name}_tests FILTER "${side_by_side}" SUFFIX " (window)" TIMEOUT ${ARG_TIMEOUT}
    COSTS ${ARG_COSTS} PROPERTIES LABELS "${labels}")
  quarn_discover_tests(quarn_${name}_tests FILTER "-${filter}" TIMEOUT ${ARG_TIMEOUT} COSTS ${ARG_COSTS}
    PROPERTIES LABELS "${name}" ENVIRONMENT "__EGL_VENDOR_LIBRARY_FILENAMES=${CMAKE_BINARY_DIR}/no-egl-vendor.json")
endfunction()

# quarn_discover_tests(TARGET [FILTER f] [SUFFIX s] TIMEOUT t [COSTS Suite=seconds ...] PROPERTIES ...): the binary's tests
# as CTest tests, one per GoogleTest test, or with QUARN_TEST_SUITES one per suite (named
# after the suite plus SUFFIX), which runs a suite in one process: a sanitized binary
# spends most of a short test's time starting up. COSTS apply to the suites (the tree CI
# runs with ctest -j from a fresh clone); one test per GoogleTest test has none.
function(quarn_discover_tests target)
  cmake_parse_arguments(ARG "" "FILTER;SUFFIX;TIMEOUT" "PROPERTIES;COSTS" ${ARGN})
  if(NOT QUARN_TEST_SUITES)
    set(filter_args "")
    if(ARG_FILTER)
      set(filter_args TEST_FILTER "${ARG_FILTER}")
    endif()
    gtest_discover_tests(${target} ${filter_args} DISCOVERY_TIMEOUT 60
      PROPERTIES ${ARG_PROPERTIES} TIMEOUT ${ARG_TIMEOUT})
    return()
  endif()
  # Sanitized code runs two to three times slower, and the kill tests start a sanitized
  # helper a few hundred times at about a second each.
  set(timeout_each ${ARG_TIMEOUT})
  if(QUARN_SANITIZE)
    math(EXPR timeout_each "${ARG_TIMEOUT} * 3")
  endif()
  string(MAKE_C_IDENTIFIER "${target}${ARG_SUFFIX}" key)
  set(props_file "${CMAKE_CURRENT_BINARY_DIR}/${key}_props.cmake")
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${key}_suites.cmake")
  # Each property value quoted, as set_tests_properties reads them back.
  set(props "")
  set(expect_name ON)
  foreach(item IN LISTS ARG_PROPERTIES)
    if(expect_name)
      string(APPEND props " ${item}")
      set(expect_name OFF)
    else()
      string(APPEND props " [==[${item}]==]")
      set(expect_name ON)
    endif()
  endforeach()
  file(WRITE "${props_file}" "set(test_props [===[${props}]===])\nset(suite_costs [===[${ARG_COSTS}]===])\n")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${ctest_file}"
    COMMAND "${CMAKE_COMMAND}" -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>" -D "TEST_FILTER=${ARG_FILTER}"
      -D "NAME_SUFFIX=${ARG_SUFFIX}" -D "PROPS_FILE=${props_file}" -D "TIMEOUT_EACH=${timeout_each}"
      -D "CTEST_FILE=${ctest_file}" -P "${PROJECT_SOURCE_DIR}/cmake/QuarnSuiteTests.cmake"
    VERBATIM)
  # The list exists once the binary is built; until then the binary shows as one failing
  # test, so a tree that failed to build never passes by running nothing.
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/${key}_include.cmake"
    "if(EXISTS [==[${ctest_file}]==])\n  include([==[${ctest_file}]==])\nelse()\n  add_test([==[${target}${ARG_SUFFIX}_NOT_BUILT]==] ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_CURRENT_BINARY_DIR}/${key}_include.cmake")
endfunction()
