# Core tests: settings and persistence, the device object over the simulated SDK, the registry,
# the UI-thread invoker and the scene helpers, inside libobs with the fake front end and Qt.
set(WC_CORE_TESTS ${CMAKE_CURRENT_LIST_DIR})
castkit_add_test(webcam-core-tests OBS
  SOURCES
    ${WC_CORE_TESTS}/config_link_test.cpp
    ${WC_CORE_TESTS}/device_test.cpp
    ${WC_CORE_TESTS}/registry_test.cpp
    ${WC_CORE_TESTS}/scene_test.cpp
  LIBS quintar-webcam-core castkit-testing-qt)

# The command API over a simulated camera: exact reply texts and the SDK calls they caused.
castkit_add_test(webcam-api-tests OBS
  SOURCES ${WC_CORE_TESTS}/api_test.cpp
  LIBS quintar-webcam-core quintar-webcam-dock castkit-testing-qt)

# The main controller: the camera poll, the dock's life and the exit sequence.
castkit_add_test(webcam-controller-tests OBS
  SOURCES ${WC_CORE_TESTS}/controller_test.cpp
  LIBS quintar-webcam-core castkit-testing-qt)

# Firmware check and upgrade with a scripted driver installer, and the camera log download
# with the real 7-Zip over temporary folders standing in for the camera's drive.
castkit_add_test(webcam-link-tests OBS
  SOURCES ${WC_CORE_TESTS}/link_test.cpp
  LIBS quintar-webcam-core castkit-testing-qt)
