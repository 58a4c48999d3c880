# common/json: neb::CJsonObject, the JSON value with 64-bit integers, case-insensitive keys
# and cached child wrappers.
target_sources(quintar-common-base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cjson_object.cpp
)

if(CASTKIT_BUILD_TESTS)
  set(_json_tests ${CMAKE_CURRENT_LIST_DIR}/../tests/json)
  castkit_add_test(common-json-tests
    SOURCES
      ${_json_tests}/cjson_object_test.cpp
      ${_json_tests}/cjson_fuzz_test.cpp
    LIBS quintar-common-base LABELS parser)
endif()

# The packaged cJSON is the floor of the parse and print benchmark.
if(CASTKIT_BUILD_BENCH)
  find_package(cJSON REQUIRED)
  castkit_add_bench(cjson-object-bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench/cjson_bench.cpp
    LIBS quintar-common-base cjson)
endif()
