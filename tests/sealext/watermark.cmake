# Watermarks and barcodes written by the workbench: a program of its own (no COM registration),
# and the Linux side's judgement of what it writes under Wine: qpdf for the structure, a renderer
# and a QR reader for what every page shows.
file(GLOB _watermark_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/watermark/*.cpp)
add_executable(test_watermark ${_watermark_tests})
target_link_libraries(test_watermark PRIVATE seal_test_support seal_workbench GTest::gtest_main)
add_dependencies(test_watermark QREncode MakePDF417 seal_watermark_samples)
target_compile_definitions(test_watermark PRIVATE
                           SEAL_BARCODE_DLL_DIR="$<TARGET_FILE_DIR:QREncode>"
                           SEAL_SAMPLE_WATERMARKS="$<TARGET_FILE_DIR:ReaderHost>")
seal_defaults(test_watermark)
# The Chinese texts survive only under the Chinese ANSI code page (936).
set(_watermark_props LABELS sealext TIMEOUT 300 FIXTURES_REQUIRED wine
                     ENVIRONMENT LC_ALL=zh_CN.UTF-8)
seal_wine_program_tests(test_watermark ${_watermark_props})
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  add_test(NAME watermark_judged
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/watermark/judge.sh ${PROJECT_SOURCE_DIR}
                   $<TARGET_FILE:test_watermark>)
  set_tests_properties(watermark_judged PROPERTIES ${_watermark_props} LABELS "sealext;wine"
                       SKIP_RETURN_CODE 77)
endif()

# The barcode stand-ins export exactly their function, undecorated, and need only system DLLs.
foreach(_barcode "QREncode QREncode" "MakePDF417 Make")
  separate_arguments(_barcode)
  list(POP_FRONT _barcode _dll)
  add_test(NAME outside_exports_${_dll}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/check-pe.sh ${SEAL_OBJDUMP} exports
                   $<TARGET_FILE:${_dll}> ${_barcode})
  set_tests_properties(outside_exports_${_dll} PROPERTIES LABELS static)
endforeach()
add_test(NAME outside_barcode_system_imports
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/check-pe.sh ${SEAL_OBJDUMP} imports
                 $<TARGET_FILE:QREncode> $<TARGET_FILE:MakePDF417>)
set_tests_properties(outside_barcode_system_imports PROPERTIES LABELS static)
