# The component frame: program entry, call deadlines, image checks and conversions, port
# writes.
add_library(component_frame STATIC CallDeadlines.cpp CameraImages.cpp ComponentMain.cpp LiveCycle.cpp)
target_link_libraries(component_frame PUBLIC common_util rtm ${OpenCV_LIBS})
target_include_directories(component_frame PUBLIC ${OpenCV_INCLUDE_DIRS})
component_target(component_frame)

add_executable(component_frame_test CameraImages_test.cpp)
target_link_libraries(component_frame_test component_frame GTest::gtest_main)
gtest_discover_tests(component_frame_test)
