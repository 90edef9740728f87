# This folder's unit tests, which tests/CMakeLists.txt builds into one
# program with the other folders', and those of the platform directory the
# build uses, where it has any.
list(APPEND PLIM_UNIT_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/error_text_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_system_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/long_name_test.cc)
include(${PLIM_PLATFORM_DIR}/unit_tests.cmake OPTIONAL)
