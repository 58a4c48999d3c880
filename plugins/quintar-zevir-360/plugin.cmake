# The module quintar-webcam over the core (and the dock when it is built).
castkit_add_plugin(quintar-webcam
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/plugin/plugin_main.cpp
  LIBS quintar-webcam-core ${CASTKIT_QT_LIBS}
  DATA ${CMAKE_CURRENT_LIST_DIR}/data)
# The camera SDK library sits beside the module.
set_target_properties(quintar-webcam PROPERTIES INSTALL_RPATH "$ORIGIN")
if(TARGET quintar-webcam-dock)
  target_link_libraries(quintar-webcam PRIVATE quintar-webcam-dock)
  target_compile_definitions(quintar-webcam PRIVATE WEBCAM_WITH_DOCK)
endif()

if(CASTKIT_BUILD_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/plugin/tests.cmake)
endif()
