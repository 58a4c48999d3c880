# The module loaded from its file into libobs with the fake front end and a simulated camera.
castkit_add_test(webcam-module-tests OBS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_test.cpp
  LIBS uvc-camera-sdk castkit-testing-qt)
if(TARGET webcam-module-tests)
  add_dependencies(webcam-module-tests quintar-webcam)
  target_compile_definitions(webcam-module-tests PRIVATE
    WEBCAM_MODULE="$<TARGET_FILE:quintar-webcam>"
    WEBCAM_DATA="${CMAKE_CURRENT_LIST_DIR}/../../data")
endif()
