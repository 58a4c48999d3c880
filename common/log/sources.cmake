# common/log: the library's log channel (log_printf into the OBS log sink) and
# common_module_load.
target_sources(quintar-common PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/logger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_load.cpp
)
target_link_libraries(quintar-common PUBLIC OBS::libobs)
