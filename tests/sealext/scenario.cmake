# The command channel end to end: one reader host driven by SealSend from a second process, with
# the middleware stand-in over a seal key of its own and the seal-server double for the
# transfers. A program of its own: it shares the seal key settings with the outside suite, the
# "My" store with every test that puts a key there (through the key fixture of the sealing
# tests), and needs the double started around it.
file(GLOB _scenario_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/scenario/*.cpp)
add_executable(test_scenario ${_scenario_tests} ${CMAKE_CURRENT_LIST_DIR}/sealing/sealing_fixture.cpp)
target_include_directories(test_scenario PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/sealing)
target_link_libraries(test_scenario PRIVATE seal_test_support seal_workbench GTest::gtest_main
                                            crypt32)
add_dependencies(test_scenario VqtMiddle VqtPdfPublic QREncode PdfSealExt ReaderHost SealSend)
target_compile_definitions(test_scenario PRIVATE
                           SEAL_OUTSIDE_BIN="$<TARGET_FILE_DIR:VqtMiddle>"
                           SEAL_QRENCODE="$<TARGET_FILE:QREncode>"
                           SEAL_SERVER_DIR="${CMAKE_BINARY_DIR}/seal-server"
                           SEAL_PDFSEALEXT="$<TARGET_FILE:PdfSealExt>"
                           SEAL_READER_HOST="$<TARGET_FILE:ReaderHost>"
                           SEAL_SEALSEND="$<TARGET_FILE:SealSend>")
seal_defaults(test_scenario)

# One run: the judge runs the program, then qpdf, pdfsig and zbarimg judge the file it leaves.
# The Chinese texts need the Chinese ANSI code page (936). 32-bit Wine does not run here.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  add_test(NAME scenario_judged
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/scenario-judge.sh ${PROJECT_SOURCE_DIR}
                   $<TARGET_FILE:test_scenario>)
  set_tests_properties(scenario_judged PROPERTIES LABELS "sealext;wine" TIMEOUT 300
                       FIXTURES_REQUIRED "wine;seal_server" SKIP_RETURN_CODE 77
                       RESOURCE_LOCK "my_store;outside_seal_key;copdf_registration"
                       ENVIRONMENT LC_ALL=zh_CN.UTF-8)
endif()
