# Tests of the AI camera core. A fake hand engine (and a variant without the detect export)
# stands in for HandTrackEngine where a test scripts the hands; the face tests run the real
# face-tracking stand-in on replay files of their own; one test runs the real HandTrackEngine.
set(AC_CORE_TESTS ${CMAKE_CURRENT_LIST_DIR})

foreach(variant fake-hand-engine fake-hand-engine-nodetect)
  add_library(ac-${variant} SHARED ${AC_CORE_TESTS}/fake_hand_engine.cpp)
  target_link_libraries(ac-${variant} PRIVATE HandTrackEngineHeaders)
  set_target_properties(ac-${variant} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endforeach()
target_compile_definitions(ac-fake-hand-engine-nodetect PRIVATE FAKE_HAND_NO_DETECT)

set(AC_TEST_DEFINITIONS
  AC_FAKE_HAND_ENGINE="$<TARGET_FILE:ac-fake-hand-engine>"
  AC_FAKE_HAND_ENGINE_NODETECT="$<TARGET_FILE:ac-fake-hand-engine-nodetect>"
  AC_FACE_ENGINE="$<TARGET_FILE:FaceTrackEngine>"
  AC_HAND_ENGINE="$<TARGET_FILE:HandTrackEngine>"
  AC_NAN_POSE_DIR="${AC_CORE_TESTS}/../data/head-pose-nan")
set(AC_TEST_DEPENDENCIES ac-fake-hand-engine ac-fake-hand-engine-nodetect FaceTrackEngine HandTrackEngine)

# Pure logic: loader and callback slot, gestures, head pose, envelopes.
castkit_add_test(ac-core-tests
  SOURCES ${AC_CORE_TESTS}/loader_test.cpp ${AC_CORE_TESTS}/gesture_test.cpp ${AC_CORE_TESTS}/head_pose_test.cpp
  LIBS quintar-Ai-camera-core ${CMAKE_DL_LIBS})
# Inside libobs (profile canvas, recorded sibling procedures): trackers, centre, subscriber.
castkit_add_test(ac-core-obs-tests OBS
  SOURCES ${AC_CORE_TESTS}/trackers_test.cpp ${AC_CORE_TESTS}/centre_test.cpp
  LIBS quintar-Ai-camera-core ${CMAKE_DL_LIBS})
# The real HandTrackEngine on its replay graph.
castkit_add_test(ac-hand-engine-tests OBS SOURCES ${AC_CORE_TESTS}/hand_engine_run_test.cpp
  LIBS quintar-Ai-camera-core ${CMAKE_DL_LIBS})
foreach(t ac-core-tests ac-core-obs-tests ac-hand-engine-tests)
  target_include_directories(${t} PRIVATE ${AC_CORE_TESTS})
  # The faces of the tests are posed with OpenCV's calib3d (face_model.hpp).
  target_link_libraries(${t} PRIVATE opencv_calib3d)
  target_compile_definitions(${t} PRIVATE ${AC_TEST_DEFINITIONS})
  add_dependencies(${t} ${AC_TEST_DEPENDENCIES})
endforeach()
