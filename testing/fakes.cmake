# Fake source kinds (camera capture, feedback browser source) and procedure recorders, part of
# the libobs test support that every libobs test binary links.
target_sources(castkit-testing-obs PRIVATE src/fake_kinds.cpp src/procs.cpp)

castkit_add_test(testing-fake-kinds-tests OBS SOURCES tests/fake_kinds_test.cpp)
# A binary that registers the cameras only: the feedback kind stays unknown there.
castkit_add_test(testing-no-feedback-kind-tests OBS SOURCES tests/no_feedback_kind_test.cpp)
castkit_add_test(testing-procs-tests OBS SOURCES tests/procs_test.cpp)
