# common/log: the library's log channel - the sink and log_printf without libobs, and
# common_module_load, which makes OBS's log handler the sink of a plug-in.
target_sources(quintar-common-base PRIVATE ${CMAKE_CURRENT_LIST_DIR}/log_sink.cpp)
target_sources(quintar-common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/module_load.cpp)

if(CASTKIT_BUILD_TESTS)
  set(_log_tests ${CMAKE_CURRENT_LIST_DIR}/../tests/log)
  # A tiny plug-in that calls common_module_load, loaded into libobs by the tests from a
  # temporary suite tree.
  add_library(quintar-common-probe MODULE ${_log_tests}/probe_plugin.cpp)
  set_target_properties(quintar-common-probe PROPERTIES PREFIX "")
  target_link_options(quintar-common-probe PRIVATE -Wl,--no-undefined)
  target_link_libraries(quintar-common-probe PRIVATE quintar-common OBS::libobs)

  castkit_add_test(common-log-tests SOURCES ${_log_tests}/logger_test.cpp LIBS quintar-common-base castkit-testing-headers)
  castkit_add_test(common-log-module-tests OBS SOURCES ${_log_tests}/module_load_test.cpp)
  add_dependencies(common-log-module-tests quintar-common-probe)
  target_compile_definitions(common-log-module-tests PRIVATE
    PROBE_PLUGIN_PATH="$<TARGET_FILE:quintar-common-probe>")
endif()
