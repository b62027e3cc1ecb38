# ctest labels, so that one part of the suite runs on its own:
#   ctest --preset native -L unit      (or host, soillab, python, windows, slow)
#   ctest --preset native -LE slow     (all but the slow tests)
#
# soilmodels_discover_tests(TARGET LABEL label [PREFIX prefix] [TIMEOUT seconds]
#                           [SLOW test...])
# registers the tests of a gtest binary, each with the label; the tests named
# under SLOW (without the prefix) carry "slow" as well. The names are checked
# against the binary's own list when ctest reads the tests: a SLOW name that
# names no test stops ctest, so the list cannot go stale unnoticed.
include(GoogleTest)

function(soilmodels_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL;PREFIX;TIMEOUT" "SLOW")
  if(NOT arg_LABEL)
    message(FATAL_ERROR "soilmodels_discover_tests(${target}): no LABEL")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  gtest_discover_tests(${target} TEST_PREFIX "${arg_PREFIX}" DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${arg_TIMEOUT} LABELS ${arg_LABEL})
  if(NOT arg_SLOW)
    return()
  endif()
  # Read by ctest after the discovered tests: ${target}_TESTS lists them
  # (undefined while the binary is not built, when there is nothing to mark).
  set(script "if(DEFINED ${target}_TESTS)\n")
  foreach(test IN LISTS arg_SLOW)
    set(name "${arg_PREFIX}${test}")
    string(APPEND script
           "  list(FIND ${target}_TESTS [==[${name}]==] found)\n"
           "  if(found EQUAL -1)\n"
           "    message(FATAL_ERROR [==[${CMAKE_CURRENT_LIST_FILE}: the slow test ${name} is no test of ${target}]==])\n"
           "  endif()\n"
           "  set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${arg_LABEL};slow]==])\n")
  endforeach()
  string(APPEND script "endif()\n")
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_slow_labels.cmake")
  file(WRITE "${file}" "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()
