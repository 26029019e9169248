# The standard headers that the libraries' own headers pull in (strings, containers, algorithms,
# functions, locks) take up to a second and a half to compile in each source. One precompiled
# header of them is made once, by an empty library, and the libraries reuse it.
# g++ 12 does not carry "#pragma GCC diagnostic" through a precompiled header, so a few
# -Warray-bounds reports from inside std::string that the standard library silences for itself
# show up in builds with these headers (char_traits.h, on string concatenation).
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them, to check that every source still
# includes what it uses.
function(ostrel_library_pch)
  if(TARGET ostrel_library_pch)
    return()
  endif()
  add_library(ostrel_library_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/library.cpp)
  target_precompile_headers(ostrel_library_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/library.h)
endfunction()

# ostrel_library(<name> SOURCES ... [DEPS ...] [NO_PCH])
# One static library per source folder; includes are written from the repository root
# ("encoder/core/records.h"), so every library exports the root as its include directory.
# NO_PCH: sources that include little (loading the precompiled header costs about a third of a
# second) or that compile with instruction-set options of their own, which it cannot serve.
function(ostrel_library name)
  cmake_parse_arguments(ARG "NO_PCH" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  if(NOT ARG_NO_PCH)
    ostrel_library_pch()
    target_precompile_headers(${name} REUSE_FROM ostrel_library_pch)
  endif()
endfunction()

# Test code itself needs little optimisation and its many assertion macros compile slowly at -O2:
# it compiles at -Og in every build, which takes less time than -O1 (about a fifth less in the
# plain build, half with the sanitizers) and keeps every check; the reference computations of some
# tests run about twice as fast as at -O0. The libraries under test keep their own flags.
set(OSTREL_TEST_OPT -Og)
if(OSTREL_SANITIZE STREQUAL "address")
  # The code under test keeps every check of both sanitizers; the tests' own sources keep
  # AddressSanitizer's and leave out UndefinedBehaviorSanitizer's, which cost a third of their
  # compile time in checks of the test code itself.
  list(APPEND OSTREL_TEST_OPT -fno-sanitize=undefined)
endif()

# ostrel_test_flags(<name> [libraries ...])
# What every test executable compiles and links with; the precompiled header below must be made
# with exactly these flags, or the compiler ignores it.
function(ostrel_test_flags name)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${OSTREL_TEST_OPT})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main Threads::Threads)
endfunction()

# GoogleTest's header alone takes about two seconds to compile, in every test source. One
# precompiled header of it and the standard headers the tests use most is made once, by a test
# executable of its own that runs nothing, and every test executable reuses it.
function(ostrel_test_pch)
  if(TARGET ostrel_test_pch)
    return()
  endif()
  add_executable(ostrel_test_pch ${PROJECT_SOURCE_DIR}/tests/support/pch.cpp)
  ostrel_test_flags(ostrel_test_pch)
  target_precompile_headers(ostrel_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/pch.h)
endfunction()

# ostrel_test_register(<target> <labels> <percase>)
# After each build of the test executable, lists its tests and registers each suite with CTest as
# "<target>:<suite>", or with percase each case as "<target>:<suite>.<case>", started before the
# others (cmake/gtestsuites.cmake); until the first build a placeholder test says the executable is
# not built.
function(ostrel_test_register target labels percase)
  set(listed "${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake")
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  string(REPLACE ";" "," labels "${labels}")
  set(cost 0)
  if(percase)
    set(cost 100)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${listed}"
    COMMAND "${CMAKE_COMMAND}" -D "exe=$<TARGET_FILE:${target}>" -D "name=${target}"
            -D "out=${listed}" -D "labels=${labels}" -D "percase=${percase}" -D "cost=${cost}"
            -P "${PROJECT_SOURCE_DIR}/cmake/gtestsuites.cmake"
    VERBATIM)
  file(WRITE "${include}"
       "if(EXISTS \"${listed}\")\n  include(\"${listed}\")\nelse()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()

# ostrel_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [PER_CASE])
# One GoogleTest executable per test folder; its suites are registered one by one with CTest, or
# with PER_CASE (executables whose cases are whole encodes) its cases.
function(ostrel_test name)
  cmake_parse_arguments(ARG "PER_CASE" "" "SOURCES;DEPS;LABELS" ${ARGN})
  ostrel_test_pch()
  # The sanitizer runs leave out the tests labelled slow: their executables are built only when
  # asked for by name, and not registered.
  set(skipped FALSE)
  if(OSTREL_SANITIZE AND "slow" IN_LIST ARG_LABELS)
    set(skipped TRUE)
  endif()
  if(skipped)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  else()
    add_executable(${name} ${ARG_SOURCES})
  endif()
  ostrel_test_flags(${name} ${ARG_DEPS})
  target_precompile_headers(${name} REUSE_FROM ostrel_test_pch)
  # The sources of one executable compile in groups of eight as one unit: GoogleTest's templates
  # are then instantiated once a group, which halves the tests' compile time. Helpers of a test
  # source stay in its anonymous namespace; where two sources of one executable share a name, one
  # of them nests its cases in a namespace of its own.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_definitions(${name} PRIVATE OSTREL_BIN_DIR="${OSTREL_BIN_DIR}"
                             OSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(NOT skipped)
    ostrel_test_register(${name} "${ARG_LABELS}" "${ARG_PER_CASE}")
  endif()
  # The ThreadSanitizer run builds only the executables whose tests run threads.
  if("threads" IN_LIST ARG_LABELS)
    if(NOT TARGET threaded_tests)
      add_custom_target(threaded_tests)
    endif()
    add_dependencies(threaded_tests ${name})
  endif()
endfunction()

# ostrel_bench(<name> SOURCES ... DEPS ...)
# One Google Benchmark executable, built into bench/ (not beside the programs in bin/).
function(ostrel_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
