# The address build's own check: with the options every test gets, a leak of ours is reported and
# the exit-time leak check survives a loaded library's thread-local block wherever malloc put it.
if(CASTKIT_SANITIZE STREQUAL "address")
  add_library(castkit-asan-setup-tls MODULE tests/asan_setup_tls.cpp)
  set_target_properties(castkit-asan-setup-tls PROPERTIES CXX_VISIBILITY_PRESET hidden)
  castkit_add_test(asan-setup-tests OWN_MAIN SOURCES tests/asan_setup_test.cpp LIBS castkit-testing-headers ${CMAKE_DL_LIBS}
    LABELS threads)
  target_compile_definitions(asan-setup-tests PRIVATE
    ASAN_SETUP_TLS_LIBRARY="$<TARGET_FILE:castkit-asan-setup-tls>")
  add_dependencies(asan-setup-tests castkit-asan-setup-tls)
endif()
