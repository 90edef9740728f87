# Readies the Wine prefix that the Windows tests share, with a wineserver
# that stays up until this runs again with STOP.  Wine's own server exits a
# few seconds after its last program has, and a program started just then
# fails with "Connection reset by peer"; worse, a server started by a test
# that limits file sizes inherits the limit and dies of it later, taking
# the programs of other tests with it.
#   cmake -DWINE=wine -DWINESERVER=wineserver -DPREFIX=dir [-DSTOP=ON]
#         -P wine_prefix.cmake
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
get_filename_component(log ${PREFIX}/../wine-prefix.log ABSOLUTE)
# No server of an earlier run may linger, and a new one starts only once
# the old one is gone; one not running is no error.
execute_process(COMMAND ${WINESERVER} -k OUTPUT_FILE ${log} ERROR_FILE ${log})
execute_process(COMMAND ${WINESERVER} -w OUTPUT_FILE ${log} ERROR_FILE ${log})
if(STOP)
  return()
endif()
file(MAKE_DIRECTORY ${PREFIX})
# The server goes into the background: its output goes to a file, not to a
# pipe this script would wait on.
execute_process(COMMAND ${WINESERVER} -p
                RESULT_VARIABLE result OUTPUT_FILE ${log} ERROR_FILE ${log})
if(NOT result EQUAL 0)
  message(FATAL_ERROR "wineserver -p failed (${result}); see ${log}")
endif()
execute_process(COMMAND ${WINE} cmd.exe /c exit
                RESULT_VARIABLE result OUTPUT_FILE ${log} ERROR_FILE ${log})
if(NOT result EQUAL 0)
  message(FATAL_ERROR "making the Wine prefix failed (${result}); see ${log}")
endif()
