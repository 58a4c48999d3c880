target_sources(quintar-common PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/placeholder.cpp
)
