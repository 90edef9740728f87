# This folder's unit tests, which tests/CMakeLists.txt builds into one
# program with the other folders'.
list(APPEND PLIM_UNIT_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/batch_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/compact_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/compactor_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/content_sum_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/key_filter_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/report_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/run_record_test.cc)
