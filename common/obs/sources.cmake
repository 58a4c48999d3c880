# OBS wrappers: settings, properties, scenes, sources, cameras, the feedback source and the
# run-time loader of version-dependent OBS entry points.
target_sources(quintar-common PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/obs_wrappers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/obs_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/camera_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/physical_camera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/feedback_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/obs_api_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_readback.cpp
)

castkit_add_test(common-obs-tests OBS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../tests/obs/obs_wrappers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/obs/obs_source_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/obs/obs_api_loader_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/obs/camera_source_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/obs/physical_camera_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/obs/feedback_source_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/obs/ui_thread_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/obs/frame_readback_test.cpp
  LIBS quintar-common)

# The feedback source's kind is never registered in this binary.
castkit_add_test(common-obs-no-feedback-tests OBS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/obs/feedback_unregistered_test.cpp
  LIBS quintar-common)

castkit_add_test(common-obs-unit-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../tests/obs/camera_logic_test.cpp
  LIBS quintar-common)

# The read-back of a 1080p frame in libobs against a bare render, stage and map.
castkit_add_bench(frame-readback-bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench/frame_readback_bench.cpp
  LIBS quintar-common castkit-testing-obs)
