# The Win32 layer's unit tests, taken in by ../unit_tests.cmake.
list(APPEND PLIM_UNIT_TESTS ${CMAKE_CURRENT_LIST_DIR}/held_file_test.cc
     ${CMAKE_CURRENT_LIST_DIR}/sync_flushes_test.cc)
