# The POSIX layer's unit tests, taken in by ../unit_tests.cmake.
list(APPEND PLIM_UNIT_TESTS ${CMAKE_CURRENT_LIST_DIR}/platform_test.cc)
