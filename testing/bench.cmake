# castkit-bench: the ratio-to-floor timing and the table rows every benchmark program prints.
add_library(castkit-bench INTERFACE)
target_include_directories(castkit-bench INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
