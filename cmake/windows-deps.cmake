# Third-party libraries of the Windows build, all static: zlib from Debian's mingw package,
# libcrypto, pugixml, libzip and zint cross-built once per machine by scripts/third-party.sh, CLI11
# (headers only) from the host. Imported targets carry the same names the Linux build gets from
# its find modules.
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/third-party.sh ${SEAL_TRIPLET}
                OUTPUT_VARIABLE _third_party RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "scripts/third-party.sh ${SEAL_TRIPLET} failed (its message is above)")
endif()
string(REGEX MATCH "openssl=([^\n]*)" _ ${_third_party})
set(SEAL_OPENSSL_DIR ${CMAKE_MATCH_1})
string(REGEX MATCH "pugixml=([^\n]*)" _ ${_third_party})
set(SEAL_PUGIXML_DIR ${CMAKE_MATCH_1})
string(REGEX MATCH "libzip=([^\n]*)" _ ${_third_party})
set(SEAL_LIBZIP_DIR ${CMAKE_MATCH_1})
string(REGEX MATCH "zint=([^\n]*)" _ ${_third_party})
set(SEAL_ZINT_DIR ${CMAKE_MATCH_1})

add_library(ZLIB::ZLIB STATIC IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES
  IMPORTED_LOCATION /usr/${SEAL_TRIPLET}/lib/libz.a)

add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES
  IMPORTED_LOCATION ${SEAL_OPENSSL_DIR}/lib/libcrypto.a
  INTERFACE_INCLUDE_DIRECTORIES ${SEAL_OPENSSL_DIR}/include
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;advapi32;user32;bcrypt")

add_library(pugixml::pugixml STATIC IMPORTED)
set_target_properties(pugixml::pugixml PROPERTIES
  IMPORTED_LOCATION ${SEAL_PUGIXML_DIR}/lib/libpugixml.a
  INTERFACE_INCLUDE_DIRECTORIES ${SEAL_PUGIXML_DIR})
set_property(TARGET pugixml::pugixml APPEND PROPERTY
  INTERFACE_INCLUDE_DIRECTORIES ${SEAL_PUGIXML_DIR}/include)

# Its zipconf.h says ZIP_STATIC, so the headers declare nothing as imported from a DLL.
add_library(libzip::zip STATIC IMPORTED)
set_target_properties(libzip::zip PROPERTIES
  IMPORTED_LOCATION ${SEAL_LIBZIP_DIR}/lib/libzip.a
  INTERFACE_INCLUDE_DIRECTORIES ${SEAL_LIBZIP_DIR}/include
  INTERFACE_LINK_LIBRARIES "ZLIB::ZLIB;advapi32")

# The barcode stand-ins draw their symbols with zint.
add_library(zint::zint STATIC IMPORTED)
set_target_properties(zint::zint PROPERTIES
  IMPORTED_LOCATION ${SEAL_ZINT_DIR}/lib/libzint.a
  INTERFACE_INCLUDE_DIRECTORIES ${SEAL_ZINT_DIR}/include)

# CLI11 is header-only; only its own folder joins the include path, never the host's /usr/include.
find_path(SEAL_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/cli11)
file(CREATE_LINK ${SEAL_CLI11_DIR}/CLI ${CMAKE_BINARY_DIR}/cli11/CLI SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/cli11
  INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/cli11)

# One file per deliverable plus the system's own DLLs.
add_link_options(-static)
