# The fake OBS front end: a shared library named like the real one (libobs-frontend-api.so.0),
# built from the public header, that every libobs test binary links and finds first (its folder
# is in the binary's RUNPATH), so plug-ins loaded into the test process bind to it.
add_library(castkit-fake-frontend SHARED src/fake_frontend.cpp)
set_target_properties(castkit-fake-frontend PROPERTIES
  OUTPUT_NAME obs-frontend-api
  SOVERSION 0
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake-frontend)
target_include_directories(castkit-fake-frontend PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(castkit-fake-frontend PUBLIC OBS::libobs)
target_link_options(castkit-fake-frontend PRIVATE -Wl,--no-undefined)

# Fires EXIT to callbacks that missed it and releases the fake's references before libobs shuts
# down, and the scenes of the front end (Stage); its object files go straight into every libobs
# test binary (which also keeps the fake among the binary's needed libraries under --as-needed).
add_library(castkit-frontend-env OBJECT src/frontend_env.cpp src/stage.cpp)
target_link_libraries(castkit-frontend-env PRIVATE castkit-testing-obs castkit-fake-frontend)
target_link_libraries(castkit-testing-obs-main INTERFACE castkit-fake-frontend $<TARGET_OBJECTS:castkit-frontend-env>)
add_dependencies(castkit-testing-obs-main castkit-frontend-env)
# The linker keeps only the first library of a soname it meets: a test that also links the
# system's front-end library (through the common library, say) would lose the fake and its test
# controls. So the fake goes first on the link line, always recorded as needed.
target_link_options(castkit-testing-obs-main INTERFACE
  "SHELL:-Wl,--push-state,--no-as-needed $<TARGET_FILE:castkit-fake-frontend> -Wl,--pop-state")

include(CastkitChecks)

# A plug-in for the tests of the fake: it links the real front-end library like every plug-in.
add_library(castkit-frontend-probe MODULE tests/frontend_probe_plugin.cpp)
set_target_properties(castkit-frontend-probe PROPERTIES PREFIX "")
target_link_options(castkit-frontend-probe PRIVATE -Wl,--no-undefined)
target_link_libraries(castkit-frontend-probe PRIVATE OBS::libobs OBS::obs-frontend-api)

# Linked against the system's front-end library as well, as binaries that link the common
# library are: the fake must still be the one loaded.
castkit_add_test(testing-frontend-tests OBS SOURCES tests/fake_frontend_test.cpp LIBS OBS::obs-frontend-api)
add_dependencies(testing-frontend-tests castkit-frontend-probe)
target_compile_definitions(testing-frontend-tests PRIVATE
  CASTKIT_FRONTEND_PROBE="$<TARGET_FILE:castkit-frontend-probe>"
  CASTKIT_FAKE_FRONTEND="$<TARGET_FILE:castkit-fake-frontend>")

# The import check over the probe plug-in, and the check itself on fabricated symbol lists.
castkit_add_frontend_check(castkit-frontend-probe)
set(_lists ${CMAKE_CURRENT_SOURCE_DIR}/tests/data)
add_test(NAME testing-frontend-check-accepts-known
  COMMAND ${CMAKE_COMMAND} -DPLUGIN_SYMBOLS=${_lists}/imports_known.txt
          -DFAKE=$<TARGET_FILE:castkit-fake-frontend> -DNM=${CMAKE_NM} -P ${CASTKIT_CHECKS_SCRIPT})
add_test(NAME testing-frontend-check-refuses-missing
  COMMAND ${CMAKE_COMMAND} -DPLUGIN_SYMBOLS=${_lists}/imports_missing.txt
          -DFAKE=$<TARGET_FILE:castkit-fake-frontend> -DNM=${CMAKE_NM} -P ${CASTKIT_CHECKS_SCRIPT})
set_tests_properties(testing-frontend-check-refuses-missing PROPERTIES
  PASS_REGULAR_EXPRESSION "imports obs_frontend_get_made_up_thing, which the fake front end lacks")
add_test(NAME testing-frontend-check-refuses-missing-binary
  COMMAND ${CMAKE_COMMAND} -DPLUGIN=${CMAKE_CURRENT_BINARY_DIR}/no-such-plugin.so
          -DFAKE=$<TARGET_FILE:castkit-fake-frontend> -DNM=${CMAKE_NM} -P ${CASTKIT_CHECKS_SCRIPT})
set_tests_properties(testing-frontend-check-refuses-missing-binary PROPERTIES
  PASS_REGULAR_EXPRESSION "nm failed on .*no-such-plugin.so")
unset(_lists)
