# Type libraries and interface headers from .idl files with the triplet's widl. The system
# interfaces (oaidl.idl, ocidl.idl) come from Wine's development package and stdole2.tlb from
# Wine itself; widl only reads them, and the C++ side compiles against mingw-w64's headers.
find_program(SEAL_WIDL ${SEAL_TRIPLET}-widl REQUIRED)
find_path(SEAL_WIDL_IDL_DIR oaidl.idl
          PATHS /usr/include/wine/wine/windows /usr/include/wine/windows
          NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)
find_path(SEAL_WIDL_TLB_DIR stdole2.tlb
          PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows
                /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows
          NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)

# seal_widl(NAME IDL): NAME.h, NAME_i.c and NAME.tlb in the current binary folder; an INTERFACE
# target NAME_idl gives the header's folder and the identifiers (compiled once per user).
function(seal_widl name idl)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_arch --win64)
  else()
    set(_arch --win32)
  endif()
  set(_widl ${SEAL_WIDL} ${_arch} -I ${SEAL_WIDL_IDL_DIR} -L ${SEAL_WIDL_TLB_DIR})
  add_custom_command(
    OUTPUT ${_out}.h ${_out}_i.c ${_out}.tlb
    COMMAND ${_widl} -h -o ${_out}.h ${idl}
    COMMAND ${_widl} -u -o ${_out}_i.c ${idl}
    COMMAND ${_widl} -t -o ${_out}.tlb ${idl}
    DEPENDS ${idl}
    COMMENT "widl ${name}"
    VERBATIM)
  add_custom_target(${name}_widl DEPENDS ${_out}.h ${_out}_i.c ${_out}.tlb)
  add_library(${name}_idl INTERFACE)
  add_dependencies(${name}_idl ${name}_widl)
  target_include_directories(${name}_idl INTERFACE ${CMAKE_CURRENT_BINARY_DIR})
  target_sources(${name}_idl INTERFACE ${_out}_i.c)
  set_source_files_properties(${_out}.h ${_out}_i.c ${_out}.tlb PROPERTIES GENERATED TRUE)
endfunction()
