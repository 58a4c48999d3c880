# Tests of the plug-in layer inside libobs: the core registered by ModuleLoad in the test process
# (fake front end, camera and feedback kinds, recorded sibling procedures).
set(AC_PLUGIN_TESTS ${CMAKE_CURRENT_LIST_DIR})

# castkit_ac_plugin_test(name SOURCES ...)
function(castkit_ac_plugin_test name)
  cmake_parse_arguments(A "" "" "SOURCES" ${ARGN})
  castkit_add_test(${name} OBS SOURCES ${A_SOURCES} ${AC_PLUGIN_TESTS}/ac_fixture.cpp
    LIBS quintar-Ai-camera-core opencv_calib3d ${CMAKE_DL_LIBS})
  target_include_directories(${name} PRIVATE ${AC_PLUGIN_TESTS} ${AC_CORE_TESTS})
  target_compile_definitions(${name} PRIVATE ${AC_TEST_DEFINITIONS})
  add_dependencies(${name} ${AC_TEST_DEPENDENCIES})
endfunction()

castkit_ac_plugin_test(ac-plugin-tests
  SOURCES ${AC_PLUGIN_TESTS}/scene_test.cpp ${AC_PLUGIN_TESTS}/filter_test.cpp
    ${AC_PLUGIN_TESTS}/procedures_test.cpp ${AC_PLUGIN_TESTS}/module_test.cpp)
castkit_ac_plugin_test(ac-plugin-lifecycle-tests SOURCES ${AC_PLUGIN_TESTS}/lifecycle_test.cpp)
castkit_ac_plugin_test(ac-plugin-no-feedback-tests SOURCES ${AC_PLUGIN_TESTS}/no_feedback_test.cpp)
# Module unload without EXIT (the tracking libraries go for good).
castkit_ac_plugin_test(ac-plugin-unload-tests SOURCES ${AC_PLUGIN_TESTS}/unload_test.cpp)

# The plug-in file loaded from a folder laid out as installed, with each part it opens on first
# use left out in turn (its own test binary: it does not link the core).
castkit_add_test(ac-installed-folder-tests OBS SOURCES ${AC_PLUGIN_TESTS}/installed_folder_test.cpp
  LIBS opencv_calib3d json11 CASES EveryPart NoHeadPoseModule NoHandGraphModule
    FacesWhosePoseAngleIsNotANumber)
if(TARGET ac-installed-folder-tests)
  target_include_directories(ac-installed-folder-tests PRIVATE ${AC_CORE_TESTS} ${AC_SRC})
  target_compile_definitions(ac-installed-folder-tests PRIVATE ${AC_TEST_DEFINITIONS}
    AC_PLUGIN_PATH="$<TARGET_FILE:quintar-Ai-camera>" AC_PLUGIN_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  add_dependencies(ac-installed-folder-tests quintar-Ai-camera ${AC_TEST_DEPENDENCIES})
endif()
