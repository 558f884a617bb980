# cmake --install: the merge library with its header, a CMake package and a pkg-config file;
# the pdfseal program with its man page and bash completion.
include(CMakePackageConfigHelpers)

install(TARGETS PdfSealMerge EXPORT PdfSealMergeTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/merge/exports/PdfSealMerge.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS pdfseal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/PdfSealMerge)
install(EXPORT PdfSealMergeTargets NAMESPACE PdfSealMerge:: DESTINATION ${_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/PdfSealMergeConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/PdfSealMergeConfig.cmake
                              INSTALL_DESTINATION ${_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PdfSealMergeConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/PdfSealMergeConfig.cmake
              ${PROJECT_BINARY_DIR}/PdfSealMergeConfigVersion.cmake
        DESTINATION ${_cmake_dir})

# Paths relative to the .pc file itself, so the installed tree can be moved (or installed with
# another --prefix than the one configured).
file(RELATIVE_PATH PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/packaging/PdfSealMerge.pc.in
               ${PROJECT_BINARY_DIR}/PdfSealMerge.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/PdfSealMerge.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/docs/pdfseal.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/pdfseal.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME pdfseal)
