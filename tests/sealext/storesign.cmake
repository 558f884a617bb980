# A seal signed by the workbench under Wine, judged on the Linux side by pdfsig.
add_test(NAME storesign_seal_judged_by_pdfsig
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/storesign-judge.sh ${PROJECT_SOURCE_DIR}
                 $<TARGET_FILE:test_outside>)
set_tests_properties(storesign_seal_judged_by_pdfsig PROPERTIES LABELS "outside;wine"
                     FIXTURES_REQUIRED wine RESOURCE_LOCK outside_seal_key SKIP_RETURN_CODE 77)
