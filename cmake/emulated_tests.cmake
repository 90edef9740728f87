# The tests of a plim built for another system, run here under Wine or
# QEMU (windows_tests.cmake, qemu_tests.cmake), as `<prefix>.*` in ctest.

# The unit tests, in parts that ctest runs side by side: the walks over
# every file operation, which take most of the time there, each a test of
# its own, and every other unit test in `<prefix>.unit_tests`.  The longest
# start first (COST), the native tests filling in beside them.
#   plim_add_emulated_unit_tests(prefix COMMAND runner... program
#                                [LEAVE_OUT gtest-filters...]
#                                [PROPERTIES name value...])
function(plim_add_emulated_unit_tests prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMMAND;LEAVE_OUT;PROPERTIES")
  set(walks "Batches/CrashTest.*" "Batches/AnomalyTest.*")
  set(leftOut ${arg_LEAVE_OUT} ${walks})
  list(JOIN leftOut ":" leftOut)
  set(tests ${prefix}.unit_tests)
  add_test(NAME ${prefix}.unit_tests
           COMMAND ${arg_COMMAND} --gtest_filter=-${leftOut})
  set_tests_properties(${prefix}.unit_tests PROPERTIES COST 250)
  foreach(part crash_walk anomaly_walks)
    list(POP_FRONT walks walk)
    if(NOT walk IN_LIST arg_LEAVE_OUT)
      add_test(NAME ${prefix}.unit_tests.${part}
               COMMAND ${arg_COMMAND} --gtest_filter=${walk})
      set_tests_properties(${prefix}.unit_tests.${part} PROPERTIES COST 300)
      list(APPEND tests ${prefix}.unit_tests.${part})
    endif()
  endforeach()
  if(arg_PROPERTIES)
    set_tests_properties(${tests} PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()

# The end-to-end suite against that plim: the native driver runs it there,
# each of its tests a ctest test `<prefix>.<Suite>.<Test>`, with the
# environment `environment` (a list of NAME=VALUE).
#   plim_add_emulated_e2e_tests(prefix environment [PROPERTIES name value...])
function(plim_add_emulated_e2e_tests prefix environment)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "PROPERTIES")
  string(MAKE_C_IDENTIFIER "plim_${prefix}_e2e_tests" list)
  gtest_discover_tests(plim_e2e_tests TEST_PREFIX ${prefix}. TEST_LIST ${list}
                       PROPERTIES ${arg_PROPERTIES})
  # gtest_discover_tests passes no property that is a list; the
  # environment is set once ctest has read the tests' names.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${list}_environment.cmake)
  file(WRITE ${script}
       "foreach(test IN LISTS ${list})\n"
       "  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT \"${environment}\")\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
