# The smart-object plug-in module: entry points, the video filter, the procedures, the camera
# helper, video snapshots with the module server and the toy zoom overlay, over the detection
# core (core.cmake).
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs)

set(SO_PLUGIN_DIR ${CMAKE_CURRENT_LIST_DIR}/src/plugin)
castkit_add_plugin(quintar-smart-object KEEP_EXPORTS
  SOURCES
    ${SO_PLUGIN_DIR}/plugin_main.cpp
    ${SO_PLUGIN_DIR}/camera_helper.cpp
    ${SO_PLUGIN_DIR}/smart_object_filter.cpp
    ${SO_PLUGIN_DIR}/magnifier.cpp
    ${SO_PLUGIN_DIR}/toy_zoom.cpp
    ${SO_PLUGIN_DIR}/procedures.cpp
    ${SO_PLUGIN_DIR}/video_snapshot.cpp
    ${SO_PLUGIN_DIR}/server_handler.cpp
  LIBS quintar-smart-object-core json11 opencv_core opencv_imgproc opencv_imgcodecs
  DATA ${CMAKE_CURRENT_LIST_DIR}/data)
target_include_directories(quintar-smart-object PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)

if(CASTKIT_BUILD_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/plugin/tests.cmake)
endif()
