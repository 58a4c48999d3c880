# Trackers, gesture classifier, head pose, detection centre and subscribers of the AI camera
# plug-in: a static library the plug-in module links.
find_package(OpenCV REQUIRED COMPONENTS core imgproc calib3d)

set(AC_CORE_DIR ${CMAKE_CURRENT_LIST_DIR}/src/core)
add_library(quintar-ai-camera-core STATIC
  ${AC_CORE_DIR}/dynamic_module_loader.cpp
  ${AC_CORE_DIR}/envelope.cpp
  ${AC_CORE_DIR}/gesture.cpp
  ${AC_CORE_DIR}/hand_detect.cpp
  ${AC_CORE_DIR}/head_pose.cpp
  ${AC_CORE_DIR}/face_detect.cpp
  ${AC_CORE_DIR}/feedback_subscriber.cpp
  ${AC_CORE_DIR}/detection_center.cpp)
target_include_directories(quintar-ai-camera-core PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(quintar-ai-camera-core PUBLIC json11 quintar-common OBS::libobs OBS::obs-frontend-api
  HandTrackEngineHeaders FaceTrackEngineHeaders opencv_core opencv_imgproc opencv_calib3d Threads::Threads)

if(CASTKIT_BUILD_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/core/tests.cmake)
endif()
