# Verification, removal and the seal list of the workbench. A program of its own: it uses the
# software seal key of the outside stand-ins, and so takes turns with the outside suite.
file(GLOB _signatures_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/signatures/*.cpp)
add_executable(test_signatures ${_signatures_tests}
                               ${CMAKE_CURRENT_SOURCE_DIR}/outside/outside_setup.cpp)
target_include_directories(test_signatures PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/outside)
target_link_libraries(test_signatures PRIVATE seal_test_support seal_workbench GTest::gtest_main)
add_dependencies(test_signatures VqtMiddle VqtKeySetup VQTSignData)
target_compile_definitions(test_signatures PRIVATE
                           SEAL_OUTSIDE_BIN="$<TARGET_FILE_DIR:VqtMiddle>")
seal_defaults(test_signatures)
# The suite's Chinese texts need the Chinese ANSI code page (936).
set(_signatures_props LABELS sealext TIMEOUT 300 FIXTURES_REQUIRED wine
                      RESOURCE_LOCK outside_seal_key ENVIRONMENT LC_ALL=zh_CN.UTF-8)
seal_wine_program_tests(test_signatures ${_signatures_props})
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  # A removal made under Wine, judged by qpdf and pdfsig.
  add_test(NAME signatures_removal_judged
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/signatures-judged.sh ${PROJECT_SOURCE_DIR}
                   $<TARGET_FILE:test_signatures>)
  set_tests_properties(signatures_removal_judged PROPERTIES ${_signatures_props}
                       LABELS "sealext;wine" SKIP_RETURN_CODE 77)
endif()
