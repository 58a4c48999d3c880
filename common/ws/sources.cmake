# common/ws: calldata blocks of libobs procedures, the module server (request and response
# messages, the shared error table, the dispatcher) and the calls into sibling plug-ins.
target_sources(quintar-common PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/call_data.cpp
)
target_link_libraries(quintar-common PUBLIC OBS::libobs)

if(CASTKIT_BUILD_TESTS)
  set(_ws_tests ${CMAKE_CURRENT_LIST_DIR}/../tests/ws)
  castkit_add_test(common-ws-tests OBS
    SOURCES
      ${_ws_tests}/call_data_test.cpp
    LIBS quintar-common)
endif()
