# Document transfers: a test program of their own, since its tests need the loopback servers
# (started and trusted around them by a fixture), and the Linux side's judgement of the
# image-only PDF it writes under Wine.
set(_transfer_server ${CMAKE_BINARY_DIR}/transfer-server)
file(GLOB _transfer_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/transfer/*.cpp)
add_executable(test_transfer ${_transfer_src})
target_link_libraries(test_transfer PRIVATE seal_test_support seal_workbench crypt32)
target_compile_definitions(test_transfer PRIVATE SEAL_TRANSFER_SERVER_DIR="${_transfer_server}")
seal_defaults(test_transfer)

set(_fixture_script ${CMAKE_CURRENT_LIST_DIR}/transfer/server-fixture.sh)
add_test(NAME transfer_server_start
         COMMAND ${_fixture_script} start ${PROJECT_SOURCE_DIR} $<TARGET_FILE:test_transfer>
                 ${_transfer_server})
add_test(NAME transfer_server_stop
         COMMAND ${_fixture_script} stop ${PROJECT_SOURCE_DIR} $<TARGET_FILE:test_transfer>
                 ${_transfer_server})
set_tests_properties(transfer_server_start PROPERTIES FIXTURES_SETUP transfer_server
                     FIXTURES_REQUIRED wine LABELS "sealext;wine")
set_tests_properties(transfer_server_stop PROPERTIES FIXTURES_CLEANUP transfer_server
                     FIXTURES_REQUIRED wine LABELS "sealext;wine")

# The servers' fixture requires Wine's and ends before it: one fixture here is both. Listing the
# cases needs a Wine that runs this program, which 32-bit Wine often is not: one test there.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_test(NAME test_transfer COMMAND test_transfer)
  set_tests_properties(test_transfer PROPERTIES LABELS sealext TIMEOUT 900
                       FIXTURES_REQUIRED transfer_server)
else()
  gtest_discover_tests(test_transfer DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
                       NO_PRETTY_VALUES PROPERTIES LABELS sealext TIMEOUT 300
                                                   FIXTURES_REQUIRED transfer_server)
endif()

add_test(NAME transfer_image_pdf_judged_by_qpdf
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/transfer/image-pdf-judge.sh ${PROJECT_SOURCE_DIR}
                 $<TARGET_FILE:test_transfer>)
set_tests_properties(transfer_image_pdf_judged_by_qpdf PROPERTIES LABELS "sealext;wine"
                     FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77)
