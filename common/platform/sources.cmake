# common/platform: the operating-system services the rest of the suite stands on, one interface
# each with its Linux implementation (processes and the process list, a lock named across
# processes, starting a program without waiting, profile (INI) files, known and configuration
# folders, temporary folders, paths, drives, text conversion, the system proxy, machine
# identification, dynamic libraries and thread names). All but OBS's configuration folder, which libobs
# answers, stand without libobs.
target_sources(quintar-common-base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dynlib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ini.cpp
  ${CMAKE_CURRENT_LIST_DIR}/known_folders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/machine_id.cpp
  ${CMAKE_CURRENT_LIST_DIR}/named_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proxy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temp_dir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/volumes.cpp
)
target_link_libraries(quintar-common-base PUBLIC ${CMAKE_DL_LIBS})
target_sources(quintar-common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/config_folders.cpp)

if(CASTKIT_BUILD_TESTS)
  set(_platform_tests ${CMAKE_CURRENT_LIST_DIR}/../tests/platform)
  # Holds a named lock for the tests: "lock-helper NAME" prints "held" or "busy" and, when it
  # holds the lock, keeps it until its standard input closes.
  add_executable(castkit-lock-helper ${_platform_tests}/lock_helper.cpp)
  target_link_libraries(castkit-lock-helper PRIVATE quintar-common-base)
  castkit_add_test(common-platform-tests
    SOURCES
      ${_platform_tests}/process_services_test.cpp
      ${_platform_tests}/child_process.cpp
      ${_platform_tests}/process_test.cpp
      ${_platform_tests}/volumes_test.cpp
      ${_platform_tests}/ini_test.cpp
      ${_platform_tests}/machine_id_test.cpp
      ${_platform_tests}/proxy_test.cpp
      ${_platform_tests}/dynlib_test.cpp
    LIBS quintar-common-base LABELS parser threads)
  add_dependencies(common-platform-tests castkit-lock-helper)
  target_compile_definitions(common-platform-tests PRIVATE
    CASTKIT_LOCK_HELPER="$<TARGET_FILE:castkit-lock-helper>")
  castkit_add_test(common-config-folders-tests SOURCES ${_platform_tests}/config_folders_test.cpp
    LIBS quintar-common)
endif()
