# SealSend.exe is driven by the sealext tests against a workbench in the reader host.
add_dependencies(test_sealext SealSend)
target_compile_definitions(test_sealext PRIVATE SEAL_SEALSEND="$<TARGET_FILE:SealSend>")
