# Fake browser host: drives a CEF sub-process program over the stand-in's host socket.
add_library(castkit-testing-browser-host STATIC ${CMAKE_CURRENT_LIST_DIR}/browser-host/browser_host.cpp)
target_include_directories(castkit-testing-browser-host PUBLIC ${CMAKE_CURRENT_LIST_DIR}/browser-host/include)
target_link_libraries(castkit-testing-browser-host PUBLIC cef-standin-wire)
