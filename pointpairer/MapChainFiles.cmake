# The text formats PointPairer writes and WarpFitter reads (field rules, path checks, the
# corresponding-point file). Included by both folders; whichever comes first defines it.
include_guard(GLOBAL)

set(MAP_CHAIN_FILES_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(map_chain_files STATIC
  ${MAP_CHAIN_FILES_DIR}/TextFields.cpp
  ${MAP_CHAIN_FILES_DIR}/PathChecks.cpp
  ${MAP_CHAIN_FILES_DIR}/CorrespondenceFile.cpp)
target_include_directories(map_chain_files PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(map_chain_files PUBLIC common_util)

add_executable(map_chain_files_test
  ${MAP_CHAIN_FILES_DIR}/TextFields_test.cpp
  ${MAP_CHAIN_FILES_DIR}/PathChecks_test.cpp
  ${MAP_CHAIN_FILES_DIR}/CorrespondenceFile_test.cpp)
target_link_libraries(map_chain_files_test map_chain_files GTest::gtest_main)
gtest_discover_tests(map_chain_files_test)
