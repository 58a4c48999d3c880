# Detection centre, detector base, subscribers and the body-part and toy detectors of the
# smart-object plug-in: a static library the plug-in module links.
find_package(OpenCV REQUIRED COMPONENTS core imgproc)

set(SO_CORE_DIR ${CMAKE_CURRENT_LIST_DIR}/src/core)
add_library(quintar-smart-object-core STATIC
  ${SO_CORE_DIR}/clock.cpp
  ${SO_CORE_DIR}/subscriber.cpp
  ${SO_CORE_DIR}/subscribers.cpp
  ${SO_CORE_DIR}/detector.cpp
  ${SO_CORE_DIR}/model_load.cpp
  ${SO_CORE_DIR}/detection_center.cpp
  ${SO_CORE_DIR}/dlib_detector.cpp
  ${SO_CORE_DIR}/toy_detector.cpp)
target_include_directories(quintar-smart-object-core PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(quintar-smart-object-core PUBLIC so-yolo json11 quintar-common OBS::libobs
  opencv_core opencv_imgproc Threads::Threads)
