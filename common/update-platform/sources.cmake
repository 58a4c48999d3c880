# common/update-platform: platform services of the update plug-in - a lock named across
# processes, the process list, starting a program without waiting, and the configuration
# folders (OBS's and the machine-wide one).
target_sources(quintar-common PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../platform/named_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../platform/process_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../platform/launch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../platform/config_folders.cpp
)

if(CASTKIT_BUILD_TESTS)
  set(_up_tests ${CMAKE_CURRENT_LIST_DIR}/../tests/update-platform)
  # Holds a named lock for the tests: "lock-helper NAME" prints "held" or "busy" and, when it
  # holds the lock, keeps it until its standard input closes.
  add_executable(castkit-lock-helper ${_up_tests}/lock_helper.cpp)
  target_link_libraries(castkit-lock-helper PRIVATE quintar-common)
  castkit_add_test(common-update-platform-tests
    SOURCES ${_up_tests}/update_platform_test.cpp ${_up_tests}/child_process.cpp
    LIBS quintar-common)
  add_dependencies(common-update-platform-tests castkit-lock-helper)
  target_compile_definitions(common-update-platform-tests PRIVATE
    CASTKIT_LOCK_HELPER="$<TARGET_FILE:castkit-lock-helper>")
  target_include_directories(common-update-platform-tests PRIVATE ${_up_tests})
endif()
