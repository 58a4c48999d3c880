# common/util: thread pool, workers and heartbeats, clocks, string helpers, MD5, base64 and
# Resolution.
target_sources(quintar-common-base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/thread_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/string_utils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/md5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resolution.cpp
  ${CMAKE_CURRENT_LIST_DIR}/no_wait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/heartbeat.cpp
)

if(CASTKIT_BUILD_TESTS)
  find_package(OpenSSL REQUIRED)
  set(_util_tests ${CMAKE_CURRENT_LIST_DIR}/../tests/util)
  castkit_add_test(common-util-tests
    SOURCES
      ${_util_tests}/thread_pool_test.cpp
      ${_util_tests}/string_utils_test.cpp
      ${_util_tests}/md5_test.cpp
      ${_util_tests}/base64_test.cpp
      ${_util_tests}/resolution_test.cpp
      ${_util_tests}/saturating_cast_test.cpp
      ${_util_tests}/worker_test.cpp
      ${_util_tests}/heartbeat_test.cpp
    LIBS quintar-common-base OpenSSL::Crypto LABELS parser threads)
  # The thread build's own check: its options and suppressions still report what happens
  # inside a pool task.
  if(CASTKIT_SANITIZE STREQUAL "thread")
    castkit_add_test(tsan-setup-tests OWN_MAIN SOURCES ${_util_tests}/tsan_setup_test.cpp
      LIBS quintar-common-base castkit-testing-headers LABELS threads)
  endif()
endif()
