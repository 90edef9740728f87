# With PLIM_WINDOWS_TESTS, the native build also builds plim.exe with the
# MinGW-w64 cross compiler and runs the Windows tests under Wine: the
# Windows unit tests, and the end-to-end suite against plim.exe.
# The compiler is the one cmake/mingw-w64-x86_64.cmake names: the POSIX
# thread model flavour, which Debian installs apart from the win32 one.
if(NOT PLIM_WINDOWS_TESTS)
  message(STATUS "Windows tests: off (-DPLIM_WINDOWS_TESTS=ON adds them)")
  return()
endif()
find_program(PLIM_MINGW_POSIX_CXX x86_64-w64-mingw32-g++-posix)
find_program(PLIM_WINE NAMES wine wine64)
find_program(PLIM_WINESERVER wineserver)
if(NOT PLIM_MINGW_POSIX_CXX OR NOT PLIM_WINE OR NOT PLIM_WINESERVER)
  message(STATUS "Windows tests: off (needs x86_64-w64-mingw32-g++-posix and wine)")
  return()
endif()
message(STATUS "Windows tests: plim.exe under ${PLIM_WINE}")

include(ExternalProject)
set(PLIM_WINDOWS_DIR ${PROJECT_BINARY_DIR}/windows)
ExternalProject_Add(plim_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${PLIM_WINDOWS_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DPLIM_WERROR=${PLIM_WERROR}
    -DPLIM_CONTACT=${PLIM_CONTACT}
    -DPLIM_INSTALL=OFF
    # A compiler cache the native build goes through (CI's), this one too.
    -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

# A Wine prefix of the build's own, with a server of its own, made once
# before the tests that need it (making it prints to the console, which the
# tests compare) and stopped after them.
set(PLIM_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
set(PLIM_WINE_ENV WINEPREFIX=${PLIM_WINE_PREFIX} WINEDEBUG=-all)
set(PLIM_WINE_PREFIX_SCRIPT ${CMAKE_COMMAND} -DWINE=${PLIM_WINE}
    -DWINESERVER=${PLIM_WINESERVER} -DPREFIX=${PLIM_WINE_PREFIX})
add_test(NAME windows.wine_prefix
         COMMAND ${PLIM_WINE_PREFIX_SCRIPT}
                 -P ${PROJECT_SOURCE_DIR}/cmake/wine_prefix.cmake)
add_test(NAME windows.wine_server_stop
         COMMAND ${PLIM_WINE_PREFIX_SCRIPT} -DSTOP=ON
                 -P ${PROJECT_SOURCE_DIR}/cmake/wine_prefix.cmake)
set_tests_properties(windows.wine_prefix PROPERTIES FIXTURES_SETUP wine LABELS windows)
set_tests_properties(windows.wine_server_stop PROPERTIES FIXTURES_CLEANUP wine
                     LABELS windows)

include(${CMAKE_CURRENT_LIST_DIR}/emulated_tests.cmake)
# A test that hangs under Wine fails the run in minutes, not CI's hours.
plim_add_emulated_unit_tests(windows
  COMMAND ${CMAKE_COMMAND} -E env ${PLIM_WINE_ENV}
          ${PLIM_WINE} ${PLIM_WINDOWS_DIR}/tests/plim_unit_tests.exe
  PROPERTIES FIXTURES_REQUIRED wine LABELS windows TIMEOUT 1200)
set(PLIM_WINDOWS_BUILT ${PLIM_WINDOWS_DIR}/tests)
plim_add_emulated_e2e_tests(windows
  "${PLIM_WINE_ENV};PLIM=${PLIM_WINDOWS_DIR}/plim.exe;PLIM_STEPPER=${PLIM_WINDOWS_BUILT}/plim_stepper.exe;PLIM_RUNNER=${PLIM_WINE};PLIM_TARGET=windows;PLIM_ANSI=${PLIM_WINDOWS_BUILT}/plim_ansi.exe;PLIM_HOLD_FILE=${PLIM_WINDOWS_BUILT}/hold_file.exe;PLIM_STALLED_PIPE=${PLIM_WINDOWS_BUILT}/stalled_pipe.exe;PLIM_FILE_ATTRIBUTES=${PLIM_WINDOWS_BUILT}/file_attributes.exe;PLIM_LIST_NAMES=${PLIM_WINDOWS_BUILT}/list_names.exe"
  PROPERTIES FIXTURES_REQUIRED wine LABELS windows TIMEOUT 600)
