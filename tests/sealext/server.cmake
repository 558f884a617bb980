# The seal server link against the seal-server double: a program of its own, since its tests
# need the double (started and stopped around them by a fixture) and the software seal key of
# the outside stand-ins (for the operation log), with which it takes turns.
set(_seal_server ${CMAKE_BINARY_DIR}/seal-server)
file(GLOB _server_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/server/*.cpp)
add_executable(test_server ${_server_tests} ${CMAKE_CURRENT_SOURCE_DIR}/outside/outside_setup.cpp)
target_include_directories(test_server PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/outside)
target_link_libraries(test_server PRIVATE seal_test_support seal_workbench GTest::gtest_main)
add_dependencies(test_server VqtMiddle VqtKeySetup UnZip PdfSealExt ReaderHost)
target_compile_definitions(test_server PRIVATE SEAL_OUTSIDE_BIN="$<TARGET_FILE_DIR:VqtMiddle>"
                                               SEAL_SERVER_DIR="${_seal_server}"
                                               SEAL_PDFSEALEXT="$<TARGET_FILE:PdfSealExt>"
                                               SEAL_READER_HOST="$<TARGET_FILE:ReaderHost>"
                                               SEAL_CONFIG_PASSPHRASE="${SEAL_CONFIG_PASSPHRASE}")
seal_defaults(test_server)

set(_server_fixture ${CMAKE_CURRENT_LIST_DIR}/server-fixture.sh)
add_test(NAME seal_server_start COMMAND ${_server_fixture} start ${PROJECT_SOURCE_DIR} ${_seal_server})
add_test(NAME seal_server_stop COMMAND ${_server_fixture} stop ${PROJECT_SOURCE_DIR} ${_seal_server})
set_tests_properties(seal_server_start PROPERTIES FIXTURES_SETUP seal_server
                     FIXTURES_REQUIRED wine LABELS "sealext;wine")
set_tests_properties(seal_server_stop PROPERTIES FIXTURES_CLEANUP seal_server
                     FIXTURES_REQUIRED wine LABELS "sealext;wine")

# The suite's Chinese texts need the Chinese ANSI code page (936).
set(_server_props LABELS sealext TIMEOUT 300 FIXTURES_REQUIRED seal_server
                  RESOURCE_LOCK outside_seal_key ENVIRONMENT LC_ALL=zh_CN.UTF-8)
seal_wine_program_tests(test_server ${_server_props})
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  # A seal signed under Wine with the PFX the double sent, judged by qpdf and pdfsig.
  add_test(NAME server_seal_judged_by_pdfsig
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/server-judge.sh ${PROJECT_SOURCE_DIR}
                   $<TARGET_FILE:test_server>)
  set_tests_properties(server_seal_judged_by_pdfsig PROPERTIES ${_server_props}
                       LABELS "sealext;wine" SKIP_RETURN_CODE 77)
endif()
