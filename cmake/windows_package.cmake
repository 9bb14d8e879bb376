# The Windows package: one ZIP of the whole install, with the module's .def beside the import
# libraries, so that a host's linker or a lib tool can make its own import library from it, and
# the licence its binaries are under, and at its top a README.txt and pnmhost's manual page as text
# for a reader on Windows; the debug info goes into a ZIP of its own.
#   cpack -G ZIP --config build-win32/CPackConfig.cmake
install(FILES ${PNMFILTER_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES LICENSE DESTINATION . COMPONENT runtime)
# pnmhost's manual page as text, which Windows reads without man.
if(PNMFILTER_HOST_TOOL)
    find_program(PNMFILTER_GROFF groff REQUIRED)
    set(manual_text ${CMAKE_BINARY_DIR}/man/pnmhost.txt)
    add_custom_command(OUTPUT ${manual_text}
        COMMAND ${CMAKE_COMMAND} -DGROFF=${PNMFILTER_GROFF} -DINPUT=${CMAKE_BINARY_DIR}/man/pnmhost.1
            -DOUTPUT=${manual_text} -P ${PROJECT_SOURCE_DIR}/cmake/windows_manual_text.cmake
        DEPENDS ${CMAKE_BINARY_DIR}/man/pnmhost.1
            ${PROJECT_SOURCE_DIR}/cmake/windows_manual_text.cmake
        VERBATIM)
    add_custom_target(pnmhost_manual_text ALL DEPENDS ${manual_text})
    install(FILES ${manual_text} DESTINATION . COMPONENT tools)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
    set(PNMFILTER_README_TRIPLE i686-w64-mingw32)
else()
    set(CPACK_SYSTEM_NAME win64)
    set(PNMFILTER_README_TRIPLE x86_64-w64-mingw32)
endif()
configure_file(cmake/windows_debug_split.cmake.in ${CMAKE_BINARY_DIR}/windows_debug_split.cmake
    @ONLY)
# README.txt first, from the staging folder's files before the debug split gives them their modes
# and times.
configure_file(cmake/windows_readme.cmake.in ${CMAKE_BINARY_DIR}/windows_readme.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/windows_readme.cmake
    ${CMAKE_BINARY_DIR}/windows_debug_split.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/windows_zip_order.cmake)
