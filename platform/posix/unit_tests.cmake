# The POSIX layer's unit tests, taken in by ../unit_tests.cmake.
# With a program other than plim holding a directory's lock, which the
# end-to-end tests use too.
list(APPEND PLIM_UNIT_TESTS ${CMAKE_CURRENT_LIST_DIR}/platform_test.cc
     ${CMAKE_CURRENT_LIST_DIR}/full_io_test.cc
     ${CMAKE_CURRENT_LIST_DIR}/repeat_copy_test.cc
     ${PROJECT_SOURCE_DIR}/tests/foreign_holder.cc)
