# Shared build helpers: plug-ins, programs, tests, benchmarks and install layout.
include_guard(GLOBAL)
set(CASTKIT_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Where the installed suite keeps things, relative to the suite root folder (CMAKE_INSTALL_PREFIX).
set(CASTKIT_SUITE_DIR quintar-obs-castkit)
set(CASTKIT_PLUGIN_BIN_DIR ${CASTKIT_SUITE_DIR}/obs-plugins/64bit)
set(CASTKIT_PLUGIN_DATA_DIR ${CASTKIT_SUITE_DIR}/data/obs-plugins)

find_program(CASTKIT_CCACHE ccache)
if(CASTKIT_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${CASTKIT_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CASTKIT_CCACHE})
endif()

add_compile_options(-Wall -Wextra)
# Sanitizer builds. The suppression files beside this one list third-party code only; every test
# gets them (and the sanitizers' options) through CASTKIT_TEST_ENV, so the programs the tests
# start inherit them too.
set(CASTKIT_SANITIZER_DIR ${CMAKE_CURRENT_LIST_DIR}/sanitizers)
set(CASTKIT_SANITIZER_ENV "")
if(CASTKIT_SANITIZE STREQUAL "address")
  # GCC's undefined group leaves out float-cast-overflow (a float or double converted to an
  # integer that cannot hold it), and -fno-sanitize-recover=undefined does not cover it either.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
  # A test whose leak suppression names a frame below a library without frame pointers adds
  # fast_unwind_on_malloc=0 to these options (ENV "ASAN_OPTIONS=${CASTKIT_ASAN_OPTIONS}:...").
  # intercept_tls_get_addr=0: GCC 12's runtime, following __tls_get_addr, takes a thread-local
  # block that malloc placed 16 bytes into a page for one glibc 2.19 laid out and reads its range
  # from AddressSanitizer's own chunk header before it; the exit-time leak check then scans from
  # an address like 0x28a2 and dies. Without it the check still scans every thread's stack, static
  # TLS and registers and every global; a pointer held only in a loaded library's thread-local
  # storage of a thread still running during a check is then reported, never hidden
  # (testing/tests/asan_setup_test.cpp).
  set(CASTKIT_ASAN_OPTIONS "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0")
  set(CASTKIT_SANITIZER_ENV
    "ASAN_OPTIONS=${CASTKIT_ASAN_OPTIONS}"
    "LSAN_OPTIONS=suppressions=${CASTKIT_SANITIZER_DIR}/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
elseif(CASTKIT_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  set(CASTKIT_TSAN_OPTIONS "print_suppressions=0:second_deadlock_stack=1")
  set(CASTKIT_SANITIZER_ENV "TSAN_OPTIONS=suppressions=${CASTKIT_SANITIZER_DIR}/tsan.supp:${CASTKIT_TSAN_OPTIONS}")
elseif(NOT CASTKIT_SANITIZE STREQUAL "")
  message(FATAL_ERROR "CASTKIT_SANITIZE must be empty, 'address' or 'thread'")
endif()
# castkit_tsan_suppress(<test> <file>): in the thread build, the test runs with the entries of
# <file> (beside tsan.supp) as well as tsan.supp's, for third-party reports that only that test's
# use of a library produces. Elsewhere nothing.
function(castkit_tsan_suppress test file)
  if(NOT CASTKIT_SANITIZE STREQUAL "thread")
    return()
  endif()
  set(combined ${PROJECT_BINARY_DIR}/sanitizers/tsan-${test}.supp)
  file(READ ${CASTKIT_SANITIZER_DIR}/tsan.supp common)
  file(READ ${CASTKIT_SANITIZER_DIR}/${file} own)
  file(WRITE ${combined} "${common}\n${own}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CASTKIT_SANITIZER_DIR}/tsan.supp ${CASTKIT_SANITIZER_DIR}/${file})
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
    "TSAN_OPTIONS=suppressions=${combined}:${CASTKIT_TSAN_OPTIONS}")
endfunction()

# The environment of every test (a CTest ENVIRONMENT list); tests added with add_test directly
# use it too, followed by their own entries.
set(CASTKIT_TEST_ENV "QT_QPA_PLATFORM=offscreen;CASTKIT_SOURCE_DIR=${PROJECT_SOURCE_DIR};CASTKIT_BINARY_DIR=${PROJECT_BINARY_DIR};${CASTKIT_SANITIZER_ENV}")

macro(castkit_add_components)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()

# Qt of the configured major version, found once: castkit_find_qt(Core Widgets ...)
# sets CASTKIT_QT_LIBS to the matching Qt<major>::<component> targets.
macro(castkit_find_qt)
  set(QT_NO_CREATE_VERSIONLESS_TARGETS ON)
  find_package(Qt${CASTKIT_QT_MAJOR} REQUIRED COMPONENTS ${ARGN})
  set(CASTKIT_QT_LIBS "")
  foreach(c ${ARGN})
    list(APPEND CASTKIT_QT_LIBS Qt${CASTKIT_QT_MAJOR}::${c})
  endforeach()
endmacro()

# The entry points every module declares (OBS_DECLARE_MODULE), and those of the default locale
# (OBS_MODULE_USE_DEFAULT_LOCALE), for the ENTRY_POINTS of castkit_add_plugin.
set(CASTKIT_MODULE_DECLARATION obs_module_set_pointer obs_module_ver)
set(CASTKIT_MODULE_LOCALE obs_module_set_locale obs_module_free_locale obs_module_get_string)

# castkit_add_plugin(NAME SOURCES ... ENTRY_POINTS ... [CORE ...] [LIBS ...] [INCLUDE_DIRS ...]
#                    [DATA dir] [QT])
# An OBS plug-in module: no "lib" prefix, no undefined symbols, links the common library,
# libobs and the front-end API, exports its obs_module_* entry points alone (a version script:
# hidden visibility alone leaves the standard library's symbols); installed with its data folder
# (locale/ inside) into the suite layout.
#   SOURCES       the module's own sources: its obs_module_* entry points.
#   ENTRY_POINTS  the obs_module_* functions the module must export; its exports test fails
#                 when one is missing or when anything but obs_module_* is exported.
#   CORE          everything else, in a static library NAME-core that the module and the tests
#                 link (LIBS and INCLUDE_DIRS are then the core's public ones).
#   QT            the Qt flavour: links quintar-common-qt and Qt, AUTOMOC/AUTOUIC/AUTORCC on.
# Tests: castkit_add_test(... LIBS NAME-core); they reach seams through the core, never by a
# symbol looked up in the module.
function(castkit_add_plugin name)
  cmake_parse_arguments(P "QT" "DATA" "SOURCES;ENTRY_POINTS;CORE;LIBS;INCLUDE_DIRS" ${ARGN})
  if(NOT P_ENTRY_POINTS)
    message(FATAL_ERROR "castkit_add_plugin(${name}): name its ENTRY_POINTS")
  endif()
  set(libs quintar-common OBS::libobs OBS::obs-frontend-api ${P_LIBS})
  if(P_QT)
    castkit_find_qt(Core Gui Widgets)
    list(APPEND libs quintar-common-qt ${CASTKIT_QT_LIBS})
  endif()
  add_library(${name} MODULE ${P_SOURCES})
  if(P_CORE)
    add_library(${name}-core STATIC ${P_CORE})
    target_link_libraries(${name}-core PUBLIC ${libs})
    target_include_directories(${name}-core PUBLIC ${P_INCLUDE_DIRS})
    target_link_libraries(${name} PRIVATE ${name}-core)
    set(targets ${name} ${name}-core)
  else()
    target_link_libraries(${name} PRIVATE ${libs})
    target_include_directories(${name} PRIVATE ${P_INCLUDE_DIRS})
    set(targets ${name})
  endif()
  if(P_QT)
    set_target_properties(${targets} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  set(map ${CASTKIT_CMAKE_DIR}/plugin-exports.map)
  target_link_options(${name} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
  install(TARGETS ${name} LIBRARY DESTINATION ${CASTKIT_PLUGIN_BIN_DIR})
  if(P_DATA)
    install(DIRECTORY ${P_DATA}/ DESTINATION ${CASTKIT_PLUGIN_DATA_DIR}/${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY CASTKIT_PLUGINS ${name})
  set_property(GLOBAL APPEND PROPERTY CASTKIT_BINARIES ${name})
  if(CASTKIT_BUILD_TESTS)
    list(JOIN P_ENTRY_POINTS "," entry_points)
    add_test(NAME exports-${name}
      COMMAND ${CMAKE_COMMAND} -DPLUGIN=$<TARGET_FILE:${name}> -DNM=${CMAKE_NM}
              -DENTRY_POINTS=${entry_points} -P ${CASTKIT_CMAKE_DIR}/CastkitExports.cmake)
    set_tests_properties(exports-${name} PROPERTIES LABELS exports)
  endif()
endfunction()

# castkit_add_test(NAME SOURCES ... [LIBS ...] [OBS] [OFFLINE] [TIMEOUT s] [LABELS ...] [ENV ...]
#                  [CASES ...])
# A GoogleTest binary run by CTest. OBS: the binary starts libobs once (testing/ host) and
# brings the shared main; otherwise GTest::gtest_main is linked unless a source defines main.
# OFFLINE: runs in a network namespace of its own with only the loopback up (testing/offline-run),
# for binaries that load modules which reach for outside hosts (rtmp-services).
# CASES: one CTest test NAME-CASE per case, each running the tests named CASE in a process of
# its own.
# Labels say what kind of test it is; CI's sanitizer run picks tests by label (see .ci/run):
#   obs      runs inside libobs (given by OBS)
#   parser   reads outside input (JSON, INI, messages, command lines, replies)
#   threads  exercises threads of ours (pools, workers, servers, callbacks from other threads)
# Each label L also gets a build target tests-L that builds its tests and what they load.
function(castkit_add_test name)
  if(NOT CASTKIT_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "OBS;OWN_MAIN;OFFLINE" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV;CASES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_property(GLOBAL APPEND PROPERTY CASTKIT_BINARIES ${name})
  if(T_OBS)
    target_link_libraries(${name} PRIVATE castkit-testing-obs-main)
  elseif(NOT T_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock Threads::Threads ${T_LIBS})
  if(CASTKIT_SANITIZE STREQUAL "thread")
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testing/src/tsan_close.cpp)
    target_link_options(${name} PRIVATE -Wl,--export-dynamic-symbol=close)
  endif()
  set(tests "")
  if(T_CASES)
    # One process per case (a case that loads a plug-in module once, say): NAME-CASE runs the
    # tests named CASE of any suite.
    foreach(case IN LISTS T_CASES)
      add_test(NAME ${name}-${case} COMMAND ${name} --gtest_filter=*.${case})
      list(APPEND tests ${name}-${case})
    endforeach()
  elseif(T_OFFLINE)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/testing/offline-run $<TARGET_FILE:${name}>)
    set(tests ${name})
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(tests ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${CASTKIT_TEST_ENV};${T_ENV}")
  if(T_OBS)
    list(APPEND T_LABELS obs)
  endif()
  if(T_LABELS)
    set_tests_properties(${tests} PROPERTIES LABELS "${T_LABELS}")
  endif()
  foreach(label IN LISTS T_LABELS)
    set_property(GLOBAL APPEND PROPERTY CASTKIT_LABEL_TARGETS_${label} ${name})
    set_property(GLOBAL APPEND PROPERTY CASTKIT_TEST_LABELS ${label})
  endforeach()
endfunction()

# The tests-<label> build targets (run once, at the end of the root project).
function(castkit_add_label_targets)
  get_property(labels GLOBAL PROPERTY CASTKIT_TEST_LABELS)
  list(REMOVE_DUPLICATES labels)
  foreach(label IN LISTS labels)
    get_property(targets GLOBAL PROPERTY CASTKIT_LABEL_TARGETS_${label})
    add_custom_target(tests-${label})
    add_dependencies(tests-${label} ${targets})
  endforeach()
endfunction()

# castkit_add_bench(NAME SOURCES ... [LIBS ...]): built with everything (the test support with it),
# never run by CTest; linked with castkit-bench (ratio timing and table rows).
function(castkit_add_bench name)
  if(NOT CASTKIT_BUILD_BENCH OR NOT TARGET castkit-bench)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE castkit-bench ${B_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  set_property(GLOBAL APPEND PROPERTY CASTKIT_BINARIES ${name})
endfunction()

# castkit_opens_beside(<library> <module>...): code of the static <library> opens each <module>
# (a MODULE target installed beside the plug-ins) on first use, from beside the binary that holds
# the code and from nowhere else (quintar::platform::open_beside). The build tree then keeps the
# installed layout: every plug-in, test and benchmark linking <library> gets a copy of each module
# in its own folder (castkit_place_opened_modules, run once at the end).
function(castkit_opens_beside library)
  set_property(TARGET ${library} APPEND PROPERTY CASTKIT_OPENS_BESIDE ${ARGN})
endfunction()

# The modules (CASTKIT_OPENS_BESIDE) of everything target links, directly or not, into var.
function(_castkit_opened_modules target var)
  set(seen "")
  set(todo ${target})
  set(modules "")
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      list(APPEND todo ${aliased})
      continue()
    endif()
    set(properties INTERFACE_LINK_LIBRARIES)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND properties CASTKIT_OPENS_BESIDE LINK_LIBRARIES)
    endif()
    foreach(property IN LISTS properties)
      get_target_property(values ${t} ${property})
      if(NOT values)
        continue()
      elseif(property STREQUAL "CASTKIT_OPENS_BESIDE")
        list(APPEND modules ${values})
      else()
        list(APPEND todo ${values})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES modules)
  set(${var} ${modules} PARENT_SCOPE)
endfunction()

# One copy of each opened module per folder of a binary that needs it (see castkit_opens_beside),
# and a test that no shipped binary (the plug-ins and the libraries given) names a library in the
# build tree: what they open comes from beside them.
function(castkit_place_opened_modules)
  if(CASTKIT_BUILD_TESTS)
    get_property(plugins GLOBAL PROPERTY CASTKIT_PLUGINS)
    set(files "")
    foreach(shipped IN LISTS plugins ARGN)
      list(APPEND files $<TARGET_FILE:${shipped}>)
    endforeach()
    add_test(NAME shipped-binaries-name-no-build-library
      COMMAND sh -c "for f; do if strings -a \"$f\" | grep -F \"${PROJECT_BINARY_DIR}/\" | grep -q '\\.so'; then echo \"$f names a library of the build tree\"; exit 1; fi; done"
        sh ${files})
  endif()
  get_property(binaries GLOBAL PROPERTY CASTKIT_BINARIES)
  foreach(binary IN LISTS binaries)
    _castkit_opened_modules(${binary} modules)
    if(NOT modules)
      continue()
    endif()
    get_target_property(type ${binary} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(folder ${binary} RUNTIME_OUTPUT_DIRECTORY)
    else()
      get_target_property(folder ${binary} LIBRARY_OUTPUT_DIRECTORY)
    endif()
    if(NOT folder)
      get_target_property(folder ${binary} BINARY_DIR)
    endif()
    foreach(module IN LISTS modules)
      get_target_property(module_folder ${module} BINARY_DIR)
      if(module_folder STREQUAL folder)
        add_dependencies(${binary} ${module})
        continue()
      endif()
      string(MD5 folder_hash "${folder}")
      string(SUBSTRING ${folder_hash} 0 8 folder_hash)
      set(copy ${module}-beside-${folder_hash})
      if(NOT TARGET ${copy})
        # The file's name from its properties: OUTPUT cannot name another folder's target.
        set(file_name "")
        foreach(part PREFIX OUTPUT_NAME SUFFIX)
          get_target_property(value ${module} ${part})
          if(NOT value AND part STREQUAL "PREFIX")
            set(value ${CMAKE_SHARED_MODULE_PREFIX})
          elseif(NOT value AND part STREQUAL "OUTPUT_NAME")
            set(value ${module})
          elseif(NOT value)
            set(value ${CMAKE_SHARED_MODULE_SUFFIX})
          endif()
          string(APPEND file_name ${value})
        endforeach()
        add_custom_command(OUTPUT ${folder}/${file_name}
          COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${module}> ${folder}/
          DEPENDS ${module} $<TARGET_FILE:${module}>
          VERBATIM)
        add_custom_target(${copy} DEPENDS ${folder}/${file_name})
      endif()
      add_dependencies(${binary} ${copy})
    endforeach()
  endforeach()
endfunction()

# The suite root's folders besides quintar-obs-castkit: Quintar_Update/ and
# quintar-relay-server/bin/64bit/7z/7z.exe, a link to the system's 7-Zip.
function(castkit_install_suite_root)
  install(DIRECTORY DESTINATION Quintar_Update)
  find_program(CASTKIT_7Z 7z)
  if(CASTKIT_7Z)
    install(CODE "
      set(_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/quintar-relay-server/bin/64bit/7z\")
      file(MAKE_DIRECTORY \"\${_dir}\")
      file(CREATE_LINK \"${CASTKIT_7Z}\" \"\${_dir}/7z.exe\" SYMBOLIC)")
  endif()
endfunction()
