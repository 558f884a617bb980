# Windows-only checks: the Wine session the tests share, the static checks of the binaries
# (these run on the build machine, also where Wine cannot start them), and the C loader.
set(_session ${PROJECT_SOURCE_DIR}/scripts/wine-session.sh)
add_test(NAME wine_session_start COMMAND ${_session} start ${CMAKE_BINARY_DIR})
add_test(NAME wine_session_stop COMMAND ${_session} stop ${CMAKE_BINARY_DIR})
set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine LABELS wine)
set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine LABELS wine)
# Started by the session script, which finds it in the build folder.
add_executable(desktop_holder ${CMAKE_CURRENT_LIST_DIR}/programs/desktop_holder.c)
set_target_properties(desktop_holder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
seal_defaults(desktop_holder)

find_program(SEAL_OBJDUMP ${SEAL_TRIPLET}-objdump REQUIRED)
set(_check ${CMAKE_CURRENT_LIST_DIR}/check-pe.sh)
add_test(NAME windows_dll_exports
         COMMAND ${_check} ${SEAL_OBJDUMP} exports $<TARGET_FILE:PdfSealMerge> Sum Test FileHash
                 GetSignCount GetSealCount VerifySign MergeSeal MergeSealByFileName AdobeMerge
                 MergeFile)
add_test(NAME windows_system_imports
         COMMAND ${_check} ${SEAL_OBJDUMP} imports $<TARGET_FILE:PdfSealMerge>
                 $<TARGET_FILE:pdfseal>)
set_tests_properties(windows_dll_exports windows_system_imports PROPERTIES LABELS static)

# The COM server exports its four entry points, undecorated also on x86, and needs only
# system DLLs.
add_test(NAME windows_com_exports
         COMMAND ${_check} ${SEAL_OBJDUMP} exports $<TARGET_FILE:PdfSealExt> DllGetClassObject
                 DllCanUnloadNow DllRegisterServer DllUnregisterServer)
add_test(NAME windows_com_imports
         COMMAND ${_check} ${SEAL_OBJDUMP} imports $<TARGET_FILE:PdfSealExt>
                 $<TARGET_FILE:ReaderHost>)
set_tests_properties(windows_com_exports windows_com_imports PROPERTIES LABELS static)

add_executable(load_exports ${CMAKE_CURRENT_LIST_DIR}/programs/load_exports.c)
target_include_directories(load_exports PRIVATE ${PROJECT_SOURCE_DIR}/merge/exports)
seal_defaults(load_exports)
add_dependencies(load_exports PdfSealMerge)
add_test(NAME windows_load_exports
         COMMAND load_exports $<TARGET_FILE:PdfSealMerge> ${PROJECT_SOURCE_DIR}/examples/sample.pdf)
set_tests_properties(windows_load_exports PROPERTIES LABELS wine FIXTURES_REQUIRED wine)

# Same bytes from the DLL under Wine as from the .so natively; needs the Linux release build.
set(SEAL_LINUX_BUILD ${PROJECT_SOURCE_DIR}/build/release CACHE PATH
    "Linux build folder the Windows outputs are compared with")
add_test(NAME windows_same_output_as_linux
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/same-output.sh ${PROJECT_SOURCE_DIR} ${SEAL_LINUX_BUILD}
                 ${CMAKE_BINARY_DIR})
set_tests_properties(windows_same_output_as_linux PROPERTIES LABELS wine FIXTURES_REQUIRED wine
                     SKIP_RETURN_CODE 77)
