# Qt helpers for tests (one QApplication per binary on the offscreen platform), in a library of
# their own so tests without widgets do not link Qt. Builds with Qt 6 or Qt 5 (CASTKIT_QT_MAJOR).
castkit_find_qt(Core Gui Widgets)
add_library(castkit-testing-qt STATIC src/qt_app.cpp)
target_include_directories(castkit-testing-qt PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(castkit-testing-qt PUBLIC ${CASTKIT_QT_LIBS} GTest::gtest)

castkit_add_test(testing-qt-tests OBS SOURCES tests/qt_app_test.cpp LIBS castkit-testing-qt)
