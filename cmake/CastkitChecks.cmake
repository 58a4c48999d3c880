# Checks over built plug-ins.
#
# Included: defines castkit_add_frontend_check(target) and castkit_check_plugins_frontend().
# Run with -P: compares the obs_frontend_* symbols a plug-in imports with those the fake front end
# of the tests exports, and fails naming every import the fake lacks (such a plug-in would die
# with "symbol lookup error" inside a test process).
#   -DPLUGIN=<file> or -DPLUGIN_SYMBOLS=<nm-style list>   the plug-in's imports
#   -DFAKE=<file>   or -DFAKE_SYMBOLS=<nm-style list>     the fake's exports
#   -DNM=<nm>                                             needed for the file forms

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
  # nm's lines end with the symbol name (after "U " or "<address> T "); a version suffix
  # ("@VERSION") is dropped.
  function(_castkit_frontend_symbols out file list undefined)
    if(list)
      file(STRINGS ${list} lines)
    else()
      if(NOT NM)
        message(FATAL_ERROR "NM is not set")
      endif()
      if(undefined)
        set(mode --undefined-only)
      else()
        set(mode --defined-only)
      endif()
      execute_process(COMMAND ${NM} -D ${mode} ${file}
        OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE rv)
      if(NOT rv EQUAL 0)
        message(NOTICE "nm failed on ${file}: ${err}")
        message(FATAL_ERROR "cannot list the symbols")
      endif()
      string(REPLACE "\n" ";" lines "${text}")
    endif()
    set(names "")
    foreach(line IN LISTS lines)
      if(line MATCHES "(obs_frontend_[A-Za-z0-9_]+)(@.*)?$")
        list(APPEND names ${CMAKE_MATCH_1})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES names)
    set(${out} "${names}" PARENT_SCOPE)
  endfunction()

  _castkit_frontend_symbols(imports "${PLUGIN}" "${PLUGIN_SYMBOLS}" TRUE)
  _castkit_frontend_symbols(exports "${FAKE}" "${FAKE_SYMBOLS}" FALSE)
  if(NOT exports)
    message(FATAL_ERROR "the fake front end exports no obs_frontend_* symbol")
  endif()
  if(PLUGIN)
    get_filename_component(what ${PLUGIN} NAME)
  else()
    get_filename_component(what ${PLUGIN_SYMBOLS} NAME)
  endif()
  set(missing "")
  foreach(name IN LISTS imports)
    if(NOT name IN_LIST exports)
      list(APPEND missing ${name})
      message(NOTICE "${what} imports ${name}, which the fake front end lacks")
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "missing front-end functions: add them to testing/src/fake_frontend.cpp")
  endif()
  list(LENGTH imports n)
  message(STATUS "${what}: all ${n} obs_frontend_* imports are in the fake front end")
  return()
endif()

# The script form of this file, for add_test commands (set in every scope that includes it).
set(CASTKIT_CHECKS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
include_guard(GLOBAL)

# A CTest test that fails when the plug-in target imports an obs_frontend_* function the fake
# front end does not export.
function(castkit_add_frontend_check target)
  if(NOT CASTKIT_BUILD_TESTS OR NOT TARGET castkit-fake-frontend)
    return()
  endif()
  add_test(NAME frontend-imports-${target}
    COMMAND ${CMAKE_COMMAND} -DPLUGIN=$<TARGET_FILE:${target}> -DFAKE=$<TARGET_FILE:castkit-fake-frontend>
            -DNM=${CMAKE_NM} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  set_tests_properties(frontend-imports-${target} PROPERTIES LABELS frontend-imports)
endfunction()

# The check for every plug-in of castkit_add_plugin (run once, at the end of the root project).
function(castkit_check_plugins_frontend)
  get_property(plugins GLOBAL PROPERTY CASTKIT_PLUGINS)
  foreach(plugin IN LISTS plugins)
    castkit_add_frontend_check(${plugin})
  endforeach()
endfunction()
