# Tests of the plug-in layer. The overlay geometry runs on plain pictures; the module's entry
# points run on the plug-in loaded from its file; everything else runs inside libobs with the
# core registered by module_load in the test process (fake front end, camera and feedback kinds,
# recorders for the sibling procedures).
set(SO_PLUGIN_TESTS ${CMAKE_CURRENT_LIST_DIR})

castkit_add_test(so-plugin-magnifier-tests
  SOURCES ${SO_PLUGIN_TESTS}/magnifier_test.cpp
  LIBS quintar-smart-object-core)

# castkit_so_plugin_test(name SOURCES ...): a libobs test binary with the plug-in fixture.
function(castkit_so_plugin_test name)
  cmake_parse_arguments(S "" "" "SOURCES" ${ARGN})
  castkit_add_test(${name} OBS
    SOURCES ${S_SOURCES} ${SO_PLUGIN_TESTS}/so_fixture.cpp
    LIBS quintar-smart-object-core opencv_imgcodecs)
  target_include_directories(${name} PRIVATE ${SO_PLUGIN_TESTS})
  target_compile_definitions(${name} PRIVATE
    SO_PLUGIN_DATA_DIR="${PROJECT_SOURCE_DIR}/plugins/quintar-smart-object/data"
    CASTKIT_TEST_MODELS_DIR="${PROJECT_BINARY_DIR}/testing/models")
  add_dependencies(${name} castkit-test-models)
endfunction()

castkit_so_plugin_test(so-plugin-tests
  SOURCES
    ${SO_PLUGIN_TESTS}/main_env.cpp
    ${SO_PLUGIN_TESTS}/module_filter_test.cpp
    ${SO_PLUGIN_TESTS}/procedures_test.cpp
    ${SO_PLUGIN_TESTS}/snapshot_test.cpp
    ${SO_PLUGIN_TESTS}/overlay_test.cpp)
# Before FINISHED_LOADING and after EXIT.
castkit_so_plugin_test(so-plugin-lifecycle-tests SOURCES ${SO_PLUGIN_TESTS}/lifecycle_test.cpp)
# The feedback browser source's kind is never registered here.
castkit_so_plugin_test(so-plugin-no-feedback-tests SOURCES ${SO_PLUGIN_TESTS}/no_feedback_test.cpp)

# The module loaded from its file: what its entry points register and announce.
castkit_add_test(so-plugin-module-tests OBS
  SOURCES ${SO_PLUGIN_TESTS}/module_test.cpp)
target_compile_definitions(so-plugin-module-tests PRIVATE
  SO_PLUGIN_PATH="$<TARGET_FILE:quintar-smart-object>"
  SO_PLUGIN_DATA_DIR="${PROJECT_SOURCE_DIR}/plugins/quintar-smart-object/data")
add_dependencies(so-plugin-module-tests quintar-smart-object)

# The module loaded from a folder laid out as installed, with its models, with and without the
# inference module it opens on first use.
castkit_add_test(so-installed-folder-tests OBS SOURCES ${SO_PLUGIN_TESTS}/installed_folder_test.cpp
  CASES WithTheInferenceModule WithoutTheInferenceModule)
if(TARGET so-installed-folder-tests)
  target_compile_definitions(so-installed-folder-tests PRIVATE
    SO_PLUGIN_PATH="$<TARGET_FILE:quintar-smart-object>"
    SO_PLUGIN_DATA_DIR="${PROJECT_SOURCE_DIR}/plugins/quintar-smart-object/data"
    SO_CORE_MODELS_DIR="${SO_CORE_MODELS}"
    SO_INFERENCE_MODULE="$<TARGET_FILE:castkit-openvino-dnn>")
  add_dependencies(so-installed-folder-tests quintar-smart-object so-core-test-models)
endif()

# The snapshot subscriber with its notification replaced at link time.
castkit_add_test(so-plugin-snapshot-unit-tests
  SOURCES ${SO_PLUGIN_TESTS}/snapshot_subscriber_test.cpp ${SO_PLUGIN_DIR}/video_snapshot.cpp
  LIBS quintar-smart-object-detection opencv_imgcodecs PkgConfig::WEBP)
# A subscriber's callback calling back into the plug-in while the filter goes and EXIT runs.
castkit_so_plugin_test(so-plugin-reentry-tests SOURCES ${SO_PLUGIN_TESTS}/reentry_test.cpp)
