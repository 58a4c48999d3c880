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

# Tests: the centre and the detector base with fakes (plain), then the subscribers' page
# events and the detectors on generated models inside libobs.
set(SO_CORE_TESTS ${CMAKE_CURRENT_LIST_DIR}/tests/core)
castkit_add_test(so-core-tests
  SOURCES ${SO_CORE_TESTS}/centre_test.cpp ${SO_CORE_TESTS}/model_load_test.cpp ${SO_CORE_TESTS}/heartbeat_test.cpp
  LIBS quintar-smart-object-core)
if(TARGET so-core-tests)
  target_include_directories(so-core-tests PRIVATE ${SO_CORE_TESTS})
endif()
