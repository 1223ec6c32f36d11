# veltrane_gtest_tests(<gtest_discover_tests arguments>...)
#
# gtest_discover_tests with list-valued properties that arrive whole. The module carries PROPERTIES as
# one flat list through its own argument parsing and the discovery script it writes, so a value such
# as ENVIRONMENT "A=1;B=2" or LABELS "ssh;tshark" would reach the tests as its first entry only. Each
# argument is taken as it was written (ARGV<n>, not the flattened ARGN) and its semicolons escaped
# deep enough to survive those passes: one for the call below, seven for the GoogleTest module of
# CMake 3.25. Check a test's properties with `ctest --show-only=json-v1` after changing either.
function(veltrane_gtest_tests)
  string(REPEAT "\\" 8 escape)
  set(arguments)
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE ${last})
    string(REPLACE ";" "${escape};" argument "${ARGV${i}}")
    list(APPEND arguments "${argument}")
  endforeach()
  gtest_discover_tests(${arguments})
endfunction()
