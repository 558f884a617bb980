# Shared part of the mingw-w64 toolchain files; SEAL_TRIPLET and the processor are set first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${SEAL_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SEAL_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${SEAL_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${SEAL_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test programs run under Wine, in a prefix that belongs to the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
