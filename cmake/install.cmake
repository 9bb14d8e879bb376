# Headers, both libraries, the host tool and its manual page, a CMake package and a pkg-config
# file, in three components: runtime (the libraries), development (headers, link names, CMake and
# pkg-config files, the example host's sources) and tools (pnmhost and its page).
include(CMakePackageConfigHelpers)

install(FILES filter/filter.h filter/status.h
    DESTINATION ${PNMFILTER_INSTALL_INCLUDEDIR}/filter COMPONENT development)
install(FILES host/bitmap.h host/kernel.h
    DESTINATION ${PNMFILTER_INSTALL_INCLUDEDIR}/host COMPONENT development)

# Installed libraries find each other through the loader's path.
set_target_properties(pnmfilter imgkernel PROPERTIES INSTALL_RPATH "")
install(TARGETS pnmfilter imgkernel EXPORT pnmfilterTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
        NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
if(PNMFILTER_HOST_TOOL)
    install(TARGETS pnmhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
    install(FILES ${CMAKE_BINARY_DIR}/man/pnmhost.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT tools)
endif()

install(EXPORT pnmfilterTargets NAMESPACE pnmfilter::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/pnmfilter COMPONENT development)
configure_package_config_file(cmake/pnmfilterConfig.cmake.in
    ${CMAKE_BINARY_DIR}/pnmfilterConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/pnmfilter)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/pnmfilterConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/pnmfilterConfig.cmake
    ${CMAKE_BINARY_DIR}/pnmfilterConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/pnmfilter COMPONENT development)

# The .pc file names the prefix the tree is installed under (cmake --install --prefix, or the
# packages' /usr); a Windows ZIP has none, so there it finds the prefix from where it lies.
# A host links the kernel; it loads the module at run time.
if(WIN32)
    file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
    set(PNMFILTER_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
    configure_file(cmake/pnmfilter.pc.in ${CMAKE_BINARY_DIR}/pnmfilter.pc @ONLY)
else()
    set(PNMFILTER_PC_PREFIX "@PNMFILTER_PC_PREFIX@")
    configure_file(cmake/pnmfilter.pc.in ${CMAKE_BINARY_DIR}/pnmfilter.pc.in @ONLY)
    install(CODE "set(PNMFILTER_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
        configure_file(${CMAKE_BINARY_DIR}/pnmfilter.pc.in ${CMAKE_BINARY_DIR}/pnmfilter.pc @ONLY)"
        COMPONENT development)
    # CPack installs under DESTDIR, so that the prefix the .pc file names is the packages'.
    set(CPACK_SET_DESTDIR ON)
endif()
install(FILES ${CMAKE_BINARY_DIR}/pnmfilter.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

install(FILES examples/copy_host.c examples/CMakeLists.txt
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT development)
