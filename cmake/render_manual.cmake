# Renders the manual page as plain text with Windows line ends, for the
# Windows ZIP: no bold or underlining by overstriking, no colours.
# Run as: cmake -DGROFF=... -DMAN_PAGE=... -DTEXT=... -P render_manual.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${MAN_PAGE}
                OUTPUT_VARIABLE text RESULT_VARIABLE result
                ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR text STREQUAL "")
  message(FATAL_ERROR "groff could not render ${MAN_PAGE}: ${result}\n${warnings}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
