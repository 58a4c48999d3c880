# The webcam core: a static library that the plug-in module, the dock and the tests link.
set(WC_CORE_DIR ${CMAKE_CURRENT_LIST_DIR}/src/core)
add_library(quintar-webcam-core STATIC
  ${WC_CORE_DIR}/camera.cpp
  ${WC_CORE_DIR}/camera_api.cpp
  ${WC_CORE_DIR}/main_controller.cpp
  ${WC_CORE_DIR}/link_controller.cpp
  ${WC_CORE_DIR}/module_services.cpp
  ${WC_CORE_DIR}/camera_registry.cpp
  ${WC_CORE_DIR}/config_link.cpp
  ${WC_CORE_DIR}/config_link_registry.cpp
  ${WC_CORE_DIR}/global_service.cpp
  ${WC_CORE_DIR}/main_widget.cpp
  ${WC_CORE_DIR}/ziro360_impl.cpp)
set_target_properties(quintar-webcam-core PROPERTIES AUTOMOC ON)
target_include_directories(quintar-webcam-core PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src ${WC_CORE_DIR})
target_link_libraries(quintar-webcam-core PUBLIC quintar-common uvc-camera-sdk ${CASTKIT_QT_LIBS}
  OBS::libobs OBS::obs-frontend-api Threads::Threads)

if(CASTKIT_BUILD_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/core/tests.cmake)
endif()
