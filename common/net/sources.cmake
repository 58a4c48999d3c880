# common/net: CurlWrapper, the HTTP client over libcurl.
find_package(CURL REQUIRED)
set_target_properties(CURL::libcurl PROPERTIES IMPORTED_GLOBAL TRUE)
target_sources(quintar-common-base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/curl_wrapper.cpp
)
target_link_libraries(quintar-common-base PUBLIC CURL::libcurl)

if(CASTKIT_BUILD_TESTS)
  set(_net_tests ${CMAKE_CURRENT_LIST_DIR}/../tests/net)
  castkit_add_test(common-net-tests
    SOURCES ${_net_tests}/curl_wrapper_test.cpp
    LIBS quintar-common-base castkit-testing-http LABELS threads)
endif()
