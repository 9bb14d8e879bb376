# imgkernel.lib and pnmfilter.lib, the import libraries that MSVC's linker and lld-link take, made
# from the DLLs' .def files. Their members are short import records, which such
# a linker accepts whatever it asks of objects (/SAFESEH on 32-bit); mingw's .dll.a members are
# objects without the safe-exception mark. -k keeps a stdcall name's @N on the symbol a compiler
# emits and drops it from the name the DLL is asked for.
find_program(PNMFILTER_DLLTOOL llvm-dlltool REQUIRED)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(dlltool_machine i386)
else()
    set(dlltool_machine i386:x86-64)
endif()

function(pnmfilter_import_library name def)
    set(library ${CMAKE_BINARY_DIR}/${name}.lib)
    add_custom_command(OUTPUT ${library}
        COMMAND ${PNMFILTER_DLLTOOL} -m ${dlltool_machine} -k -d ${def} -l ${library}
        DEPENDS ${def} VERBATIM)
    add_custom_target(${name}_import_library ALL DEPENDS ${library})
    install(FILES ${library} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endfunction()

pnmfilter_import_library(imgkernel ${PNMFILTER_KERNEL_DEF})
# The kernel's .def goes beside the module's, for a host's own lib tool.
install(FILES ${PNMFILTER_KERNEL_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
pnmfilter_import_library(pnmfilter ${PNMFILTER_IMPORT_DEF})
