# Detection centre, detector base, subscribers and the body-part and toy detectors of the
# smart-object plug-in: a static library under the plug-in's core (plugin.cmake).
find_package(OpenCV REQUIRED COMPONENTS core imgproc)

set(SO_CORE_DIR ${CMAKE_CURRENT_LIST_DIR}/src/core)
add_library(quintar-smart-object-detection STATIC
  ${SO_CORE_DIR}/subscriber.cpp
  ${SO_CORE_DIR}/subscribers.cpp
  ${SO_CORE_DIR}/detector.cpp
  ${SO_CORE_DIR}/model_load.cpp
  ${SO_CORE_DIR}/detection_center.cpp
  ${SO_CORE_DIR}/dlib_detector.cpp
  ${SO_CORE_DIR}/toy_detector.cpp
  ${SO_CORE_DIR}/toy_result.cpp
  ${SO_CORE_DIR}/detect_result.cpp)
target_include_directories(quintar-smart-object-detection PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(quintar-smart-object-detection PUBLIC so-yolo json11 quintar-common OBS::libobs
  opencv_core opencv_imgproc Threads::Threads)

# Tests: the centre and the detector base with fakes (plain), then the subscribers' page
# events and the detectors on generated models inside libobs.
set(SO_CORE_TESTS ${CMAKE_CURRENT_LIST_DIR}/tests/core)
castkit_add_test(so-core-tests
  SOURCES ${SO_CORE_TESTS}/centre_test.cpp ${SO_CORE_TESTS}/model_load_test.cpp
  LIBS quintar-smart-object-detection LABELS threads)
if(TARGET so-core-tests)
  target_include_directories(so-core-tests PRIVATE ${SO_CORE_TESTS})
endif()

set(SO_CORE_MODELS ${PROJECT_BINARY_DIR}/plugins/quintar-smart-object/core-models)
add_custom_command(
  OUTPUT ${SO_CORE_MODELS}/models.stamp
  COMMAND /usr/bin/python3 ${SO_CORE_TESTS}/make_core_models.py ${SO_CORE_MODELS}
  DEPENDS ${SO_CORE_TESTS}/make_core_models.py ${PROJECT_SOURCE_DIR}/testing/models/make_models.py
  COMMENT "Writing the smart-object detector test models"
  VERBATIM)
add_custom_target(so-core-test-models DEPENDS ${SO_CORE_MODELS}/models.stamp)

if(CASTKIT_BUILD_TESTS)
  add_library(so-core-probe-module MODULE ${SO_CORE_TESTS}/probe_module.cpp)
  set_target_properties(so-core-probe-module PROPERTIES PREFIX "")
  target_link_libraries(so-core-probe-module PRIVATE OBS::libobs)
endif()
castkit_add_test(so-core-obs-tests OBS
  SOURCES ${SO_CORE_TESTS}/subscribers_test.cpp ${SO_CORE_TESTS}/detectors_test.cpp
  LIBS quintar-smart-object-detection)
if(TARGET so-core-obs-tests)
  target_include_directories(so-core-obs-tests PRIVATE ${SO_CORE_TESTS})
  add_dependencies(so-core-obs-tests so-core-test-models so-core-probe-module castkit-test-models)
  target_compile_definitions(so-core-obs-tests PRIVATE SO_CORE_MODELS_DIR="${SO_CORE_MODELS}"
    SO_CORE_PROBE_MODULE="$<TARGET_FILE:so-core-probe-module>"
    CASTKIT_TEST_MODELS_DIR="${PROJECT_BINARY_DIR}/testing/models")
endif()
