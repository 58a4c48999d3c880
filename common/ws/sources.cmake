# common/ws: calldata blocks of libobs procedures, the module server (request and response
# messages, the shared error table, the dispatcher) and the calls into sibling plug-ins. The
# messages, the error table and the text formatting need no libobs.
target_sources(quintar-common-base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/string_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error_code.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messages.cpp
)
target_sources(quintar-common PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/call_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sibling_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/procedures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_handler.cpp
)
target_link_libraries(quintar-common PUBLIC json11)

if(CASTKIT_BUILD_TESTS)
  set(_ws_tests ${CMAKE_CURRENT_LIST_DIR}/../tests/ws)
  castkit_add_test(common-ws-tests OBS
    SOURCES
      ${_ws_tests}/call_data_test.cpp
      ${_ws_tests}/messages_test.cpp
      ${_ws_tests}/module_dispatcher_test.cpp
      ${_ws_tests}/sibling_calls_test.cpp
      ${_ws_tests}/procedures_test.cpp
      ${_ws_tests}/module_handler_test.cpp
    LIBS quintar-common)
  # The sibling components absent: a process that never registers their procedures.
  castkit_add_test(common-ws-absent-tests OBS SOURCES ${_ws_tests}/absent_siblings_test.cpp LIBS quintar-common)
endif()
