# The Windows package: one ZIP of the whole install, with the module's .def beside the import
# libraries, so that a host's linker or a lib tool can make its own import library from it, and
# the licence its binaries are under; the debug info goes into a ZIP of its own.
#   cpack -G ZIP --config build-win32/CPackConfig.cmake
install(FILES ${PNMFILTER_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES LICENSE DESTINATION . COMPONENT runtime)
set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
else()
    set(CPACK_SYSTEM_NAME win64)
endif()
configure_file(cmake/windows_debug_split.cmake.in ${CMAKE_BINARY_DIR}/windows_debug_split.cmake
    @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/windows_debug_split.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/windows_zip_order.cmake)
