# Straddle and multi-page seals written under Wine, judged by qpdf and pdfsig on the Linux side.
add_test(NAME multipage_seals_judged_by_pdfsig
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/multipage/judge.sh ${PROJECT_SOURCE_DIR}
                 $<TARGET_FILE:test_workbench>)
set_tests_properties(multipage_seals_judged_by_pdfsig PROPERTIES LABELS "workbench;wine"
                     FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77)

# The dialogs' and messages' Chinese texts survive only under a Chinese ANSI code page.
add_test(NAME multipage_dialogs_in_chinese
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh $<TARGET_FILE:test_workbench>
                 --gtest_filter=MultiPageDialogs.*:SealPageList.*:StraddleSettings.*)
set_tests_properties(multipage_dialogs_in_chinese PROPERTIES LABELS "workbench;wine"
                     FIXTURES_REQUIRED wine ENVIRONMENT LC_ALL=zh_CN.UTF-8)
