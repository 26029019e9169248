# Registers the tests of one GoogleTest executable with CTest after it is built:
#   cmake -D exe=<executable> -D name=<target> -D out=<file> -D labels=<a,b,...>
#         [-D percase=ON] [-D cost=<n>] -P gtestsuites.cmake
# Each suite runs in a process of its own (--gtest_filter=<suite>.*): a process a case cost more in
# starting the program (loading the frame server, Qt, FFmpeg; the sanitizers' start-up) than most
# cases cost to run. With percase, each case runs on its own instead: for executables whose cases
# are whole encodes, which would otherwise make a few long tests that hold up a parallel run.
# `cost` is CTest's COST of each test: the higher, the earlier a parallel run starts it.
execute_process(COMMAND "${exe}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${exe} --gtest_list_tests failed (${rc}):\n${errors}")
endif()
# The listing: a line "Suite." or "Prefix/Suite." in the first column, then the suite's cases
# indented by two spaces, each perhaps followed by a comment ("  # GetParam() = ..."). Characters
# that mean something in a CMake list are taken out of the comments before the split into lines.
string(REGEX REPLACE "[][;\\\\]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "," ";" labels "${labels}")
set(script "")
set(suite "")
set(count 0)
macro(register test filter)
  string(APPEND script "add_test([==[${name}:${test}]==] [==[${exe}]==] [==[--gtest_filter=${filter}]==])\n")
  set(props "")
  if(labels)
    string(APPEND props " LABELS [==[${labels}]==]")
  endif()
  if(cost)
    string(APPEND props " COST ${cost}")
  endif()
  if(props)
    string(APPEND script "set_tests_properties([==[${name}:${test}]==] PROPERTIES${props})\n")
  endif()
  math(EXPR count "${count} + 1")
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "(^|/)DISABLED_")
      set(suite "")
    elseif(NOT percase)
      register("${suite}" "${suite}.*")
    endif()
  elseif(percase AND suite AND line MATCHES "^  ([A-Za-z0-9_/]+)")
    set(case "${CMAKE_MATCH_1}")
    if(NOT case MATCHES "^DISABLED_")
      register("${suite}.${case}" "${suite}.${case}")
    endif()
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${exe} lists no test")
endif()
file(WRITE "${out}" "${script}")
