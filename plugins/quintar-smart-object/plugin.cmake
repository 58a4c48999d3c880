# The smart-object plug-in module: the entry points alone. Everything else is in its core library,
# which the tests link: the video filter, the procedures, the camera helper, video snapshots with
# the module server and the toy zoom overlay, over the detection library (core.cmake).
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)

set(SO_SRC ${CMAKE_CURRENT_LIST_DIR}/src)
set(SO_PLUGIN_DIR ${SO_SRC}/plugin)
castkit_add_plugin(quintar-smart-object
  SOURCES ${SO_PLUGIN_DIR}/plugin_main.cpp
  ENTRY_POINTS obs_module_load obs_module_post_load obs_module_unload obs_module_author obs_module_description
    ${CASTKIT_MODULE_LOCALE} ${CASTKIT_MODULE_DECLARATION}
  CORE
    ${SO_PLUGIN_DIR}/module.cpp
    ${SO_PLUGIN_DIR}/camera_helper.cpp
    ${SO_PLUGIN_DIR}/smart_object_filter.cpp
    ${SO_PLUGIN_DIR}/magnifier.cpp
    ${SO_PLUGIN_DIR}/toy_zoom.cpp
    ${SO_PLUGIN_DIR}/procedures.cpp
    ${SO_PLUGIN_DIR}/video_snapshot.cpp
    ${SO_PLUGIN_DIR}/server_handler.cpp
  LIBS quintar-smart-object-detection PkgConfig::WEBP
  INCLUDE_DIRS ${SO_SRC}
  DATA ${CMAKE_CURRENT_LIST_DIR}/data)

if(CASTKIT_BUILD_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/plugin/tests.cmake)
endif()

# The snapshot lock's wait on the graphics thread during a Get (the notification stubbed out).
castkit_add_bench(so-snapshot-lock-bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench/snapshot_lock_bench.cpp ${SO_PLUGIN_DIR}/video_snapshot.cpp
  LIBS quintar-smart-object-detection PkgConfig::WEBP)

# The filter's graphics-thread time per frame with and without a subscriber.
if(TARGET castkit-testing-obs)
  castkit_add_bench(so-filter-bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench/filter_frame_bench.cpp
    LIBS quintar-smart-object-core castkit-testing-obs)
endif()

# OBS opens every "*.so" of its plug-in folder with all it needs, and holds them idle: the
# module must not need OpenCV's dnn module (and protobuf behind it), which its inference
# runtime opens on first use, nor OpenCV's video module, which needs the dnn module.
if(CASTKIT_BUILD_TESTS)
  add_test(NAME so-plugin-needed-libraries
    COMMAND sh -c "readelf -d \"$1\" | grep -q NEEDED && ! readelf -d \"$1\" | grep -E 'opencv_(dnn|video)|libprotobuf'"
      sh $<TARGET_FILE:quintar-smart-object>)
endif()
