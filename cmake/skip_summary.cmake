# Why each skipped test was skipped, after ctest's own summary, which only
# lists them: the reason each gave to GTEST_SKIP, read from the log of the
# ctest run that just ended.  A suite that ctest runs as one test (the
# end-to-end suite under Wine or QEMU, say) passes when tests inside it
# skip; those are listed too, under the suite's name.  ctest runs this
# after its tests (CTEST_CUSTOM_POST_TEST, in the build's
# CTestCustom.cmake):
#   cmake -DBUILD_DIR=build -P skip_summary.cmake
# The log is LastTest.log.tmp until ctest ends, LastTest.log after.
set(log "${BUILD_DIR}/Testing/Temporary/LastTest.log")
if(EXISTS "${log}.tmp")
  set(log "${log}.tmp")
elseif(NOT EXISTS "${log}")
  return()
endif()
file(READ "${log}" text)
# One list element a line.  Brackets would hold list elements together,
# and a semicolon split them: they stand in words of their own until the
# end.
string(REPLACE "[" "<lb>" text "${text}")
string(REPLACE "]" "<rb>" text "${text}")
string(REPLACE ";" "<sc>" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(test "")           # the ctest test whose output is being read
set(inOutput OFF)
set(skipped "")        # "name: reason" of each skip in that output
set(reason "")         # the reason being read, after a "...: Skipped" line
set(readingReason OFF)
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9]+/[0-9]+ Test: (.*)$")
    set(test "${CMAKE_MATCH_1}")
    set(skipped "")
    set(reason "")
    set(readingReason OFF)
  elseif(line STREQUAL "Output:")
    set(inOutput ON)
  elseif(line STREQUAL "<end of output>")
    set(inOutput OFF)
  elseif(inOutput)
    if(line MATCHES ":[0-9]+: Skipped$")
      set(reason "")
      set(readingReason ON)
    elseif(line MATCHES "^<lb>  SKIPPED <rb> ([^ ]+) \\(")
      if(reason STREQUAL "")
        set(reason "(no reason given)")
      endif()
      list(APPEND skipped "${CMAKE_MATCH_1}: ${reason}")
      set(readingReason OFF)
    elseif(readingReason AND NOT line STREQUAL "")
      # A reason of several lines becomes one.
      string(STRIP "${reason} ${line}" reason)
    endif()
  elseif(line MATCHES "^Skip regular expression found in output" OR
         line STREQUAL "Test Passed.")
    # The test ended: one that ctest skipped is one GoogleTest test; a
    # suite that passed may hold skipped ones.
    list(LENGTH skipped count)
    if(line MATCHES "^Skip" AND count EQUAL 1)
      string(REGEX REPLACE "^[^:]*: " "" reason "${skipped}")
      list(APPEND found "  ${test}: ${reason}")
    else()
      foreach(skip IN LISTS skipped)
        list(APPEND found "  ${test}: ${skip}")
      endforeach()
    endif()
    set(skipped "")
  endif()
endforeach()

if(found)
  list(JOIN found "\n" found)
  string(REPLACE "<lb>" "[" found "${found}")
  string(REPLACE "<rb>" "]" found "${found}")
  string(REPLACE "<sc>" ";" found "${found}")
  # To standard output, where ctest's summary goes.
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo
                  "\nSkipped, and why:\n${found}")
endif()
