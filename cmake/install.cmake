# Headers, both libraries, the host tool and its manual page, a CMake package and a pkg-config
# file.
include(CMakePackageConfigHelpers)

install(FILES filter/filter.h filter/status.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/filter)
install(FILES host/bitmap.h host/kernel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/host)

install(TARGETS pnmfilter imgkernel EXPORT pnmfilterTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(PNMFILTER_HOST_TOOL)
    install(TARGETS pnmhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_BINARY_DIR}/man/pnmhost.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(EXPORT pnmfilterTargets NAMESPACE pnmfilter::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/pnmfilter)
configure_package_config_file(cmake/pnmfilterConfig.cmake.in
    ${CMAKE_BINARY_DIR}/pnmfilterConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/pnmfilter)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/pnmfilterConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/pnmfilterConfig.cmake
    ${CMAKE_BINARY_DIR}/pnmfilterConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/pnmfilter)

configure_file(cmake/pnmfilter.pc.in ${CMAKE_BINARY_DIR}/pnmfilter.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/pnmfilter.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
