# The manual must format without a single groff warning.
execute_process(COMMAND ${GROFF} -ww -z -man ${MAN_PAGE}
                RESULT_VARIABLE result ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff: ${result}\n${warnings}")
endif()
