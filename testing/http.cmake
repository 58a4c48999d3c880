# A local HTTP/HTTPS server for tests (cpp-httplib from Debian, built with OpenSSL support).
find_package(PkgConfig REQUIRED)
pkg_check_modules(CASTKIT_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)

add_library(castkit-testing-http STATIC src/http_server.cpp)
target_include_directories(castkit-testing-http PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(castkit-testing-http PUBLIC PkgConfig::CASTKIT_HTTPLIB OpenSSL::SSL OpenSSL::Crypto
  Threads::Threads)

find_package(CURL REQUIRED)
castkit_add_test(testing-http-tests SOURCES tests/http_server_test.cpp LIBS castkit-testing-http CURL::libcurl)
