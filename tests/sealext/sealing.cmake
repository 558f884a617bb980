# Interactive and command-started sealing end to end: the middleware stand-in's key, a test key in
# the "My" store, the workbench in this process and CoPDF in the reader host. A program of its
# own: it shares the seal key settings with the outside suite and the "My" store with every test
# that puts a key there.
file(GLOB _sealing_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/sealing/*.cpp)
add_executable(test_sealing ${_sealing_tests} ${CMAKE_CURRENT_LIST_DIR}/copdf_fixture.cpp)
target_include_directories(test_sealing PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_sealing PRIVATE seal_test_support seal_workbench PdfSealExt_idl
                                           GTest::gtest_main crypt32 ole32)
add_dependencies(test_sealing VqtMiddle VqtPdfPublic PdfSealExt ReaderHost)
target_compile_definitions(test_sealing PRIVATE
                           SEAL_OUTSIDE_BIN="$<TARGET_FILE_DIR:VqtMiddle>"
                           SEAL_PDFSEALEXT="$<TARGET_FILE:PdfSealExt>"
                           SEAL_READER_HOST="$<TARGET_FILE:ReaderHost>")
seal_defaults(test_sealing)
# One test per program: the three locks travel as one list only through set_tests_properties.
# The Chinese texts need the Chinese ANSI code page (936).
add_test(NAME test_sealing COMMAND test_sealing)
set_tests_properties(test_sealing PROPERTIES LABELS sealext TIMEOUT 600 FIXTURES_REQUIRED wine
                     RESOURCE_LOCK "my_store;outside_seal_key;copdf_registration"
                     ENVIRONMENT LC_ALL=zh_CN.UTF-8)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  # The seals made under Wine, judged by pdfsig, qpdf and a renderer.
  add_test(NAME sealing_judged
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/sealing/judge.sh ${PROJECT_SOURCE_DIR}
                   $<TARGET_FILE:test_sealing>)
  set_tests_properties(sealing_judged PROPERTIES LABELS "sealext;wine" TIMEOUT 600
                       FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77
                       RESOURCE_LOCK "my_store;outside_seal_key;copdf_registration"
                       ENVIRONMENT LC_ALL=zh_CN.UTF-8)
endif()
