# common/files: the suite root folder, temporary folders, 7-Zip packing, unzipping and
# version numbers.
find_package(PkgConfig REQUIRED)
# Global: the plug-ins that link the common library live in other folders.
pkg_check_modules(CASTKIT_MINIZIP REQUIRED IMPORTED_TARGET GLOBAL minizip)
find_package(ZLIB REQUIRED)
set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_GLOBAL TRUE)
target_sources(quintar-common-base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/root_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temp_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/version.cpp
)
target_link_libraries(quintar-common-base PRIVATE PkgConfig::CASTKIT_MINIZIP ZLIB::ZLIB)

if(CASTKIT_BUILD_TESTS)
  set(_files_tests ${CMAKE_CURRENT_LIST_DIR}/../tests/files)
  castkit_add_test(common-files-tests
    SOURCES
      ${_files_tests}/root_folder_test.cpp
      ${_files_tests}/temp_folder_test.cpp
      ${_files_tests}/archive_test.cpp
      ${_files_tests}/version_test.cpp
    LIBS quintar-common-base PkgConfig::CASTKIT_MINIZIP ZLIB::ZLIB castkit-testing-headers LABELS parser)
endif()
