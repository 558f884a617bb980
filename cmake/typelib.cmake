# Type libraries from .idl with widl: seal_typelib(<target> <idl>) generates <name>.h,
# <name>_i.c and <name>.tlb in the current binary folder and adds an interface library <target>
# that gives users the header, the identifiers and the folder (for the .rc that embeds the
# .tlb). Interfaces derive from IDispatch through cmake/idl; the type library imports the
# system's stdole2 by identifier.
set(SEAL_IDL_DIR ${CMAKE_CURRENT_LIST_DIR}/idl)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(SEAL_WIDL_ARCH --win32)
else()
  set(SEAL_WIDL_ARCH --win64)
endif()
set(SEAL_STDOLE_TLB ${CMAKE_BINARY_DIR}/idl/stdole2.tlb)
if(NOT TARGET seal_stdole_tlb)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/idl)
  add_custom_command(OUTPUT ${SEAL_STDOLE_TLB}
                     COMMAND ${SEAL_TRIPLET}-widl ${SEAL_WIDL_ARCH} --nostdinc -I${SEAL_IDL_DIR} -t
                             -T ${SEAL_STDOLE_TLB} ${SEAL_IDL_DIR}/stdole2.idl
                     DEPENDS ${SEAL_IDL_DIR}/stdole2.idl ${SEAL_IDL_DIR}/oaidl.idl VERBATIM)
  add_custom_target(seal_stdole_tlb DEPENDS ${SEAL_STDOLE_TLB})
endif()

function(seal_typelib target idl)
  get_filename_component(_name ${idl} NAME_WE)
  get_filename_component(_idl ${idl} ABSOLUTE)
  set(_out ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_command(
    OUTPUT ${_out}/${_name}.h ${_out}/${_name}_i.c ${_out}/${_name}.tlb
    COMMAND ${SEAL_TRIPLET}-widl ${SEAL_WIDL_ARCH} --nostdinc -I${SEAL_IDL_DIR}
            -L${CMAKE_BINARY_DIR}/idl -h -H ${_out}/${_name}.h -u -U ${_out}/${_name}_i.c -t
            -T ${_out}/${_name}.tlb ${_idl}
    DEPENDS ${_idl} ${SEAL_IDL_DIR}/oaidl.idl seal_stdole_tlb ${SEAL_STDOLE_TLB} VERBATIM)
  add_custom_target(${target}_gen DEPENDS ${_out}/${_name}.h ${_out}/${_name}_i.c
                                          ${_out}/${_name}.tlb)
  # The identifiers compile once, in a small static library of their own.
  add_library(${target} STATIC ${_out}/${_name}_i.c)
  add_dependencies(${target} ${target}_gen)
  target_include_directories(${target} PUBLIC ${_out})
  target_link_libraries(${target} PUBLIC ole32 oleaut32 uuid)
  set_target_properties(${target} PROPERTIES SEAL_TLB ${_out}/${_name}.tlb)
endfunction()
