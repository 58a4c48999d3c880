# Run with -P: fails when one of the programs -DPROGRAMS=<file;...> loads libobs or its front-end
# API, directly or through another library (-DLDD=<ldd>).
cmake_minimum_required(VERSION 3.25)
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${LDD} ${program} OUTPUT_VARIABLE text RESULT_VARIABLE rv)
  if(NOT rv EQUAL 0)
    message(FATAL_ERROR "ldd failed on ${program}")
  endif()
  if(text MATCHES "libobs")
    message(FATAL_ERROR "${program} loads libobs:\n${text}")
  endif()
  message(STATUS "${program}: no libobs among its libraries")
endforeach()
