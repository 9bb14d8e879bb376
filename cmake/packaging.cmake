# Packages made from the install by CPack, one for each install component. Debian packages
# come from a build configured for /usr without RUNPATH (preset package):
#   cmake --workflow --preset package
set(CPACK_PACKAGE_NAME pnmfilter)
set(CPACK_PACKAGE_VENDOR "the pnmfilter authors")
set(CPACK_PACKAGE_CONTACT "the pnmfilter authors <pnmfilter@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime development tools)

# Each package's description: a summary line, then the long text. CPackDeb puts the project's
# summary before it unless that is CPack's placeholder.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "PNM filter module for a host imaging toolkit
The filter module reads and writes the six PNM variants (PBM, PGM and PPM,
plain and raw) for a host imaging toolkit, which loads it at run time. This
package holds the module and the stand-in imaging kernel that it takes its
files and memory from.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "PNM filter module - development files
The headers that a host includes to call the PNM filter module:
filter/filter.h, which is also its manual, filter/status.h with the status
names and meanings, and the kernel's header; the link names, a CMake package,
a pkg-config file and a small example host.")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "PNM filter module - reference host pnmhost
pnmhost describes, decodes and converts PNM files through the filter module,
as a host imaging toolkit would.")

find_program(PNMFILTER_DPKG_QUERY dpkg-query)

# The Debian package that holds the library behind a link name, e.g. libssl3 for libcrypto.so.
function(debian_package_of out library)
    file(REAL_PATH ${library} real)
    execute_process(COMMAND ${PNMFILTER_DPKG_QUERY} -S ${real} OUTPUT_VARIABLE owner
        RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
        message(FATAL_ERROR "No Debian package holds ${real}")
    endif()
    string(REGEX REPLACE "^([^:,]+).*" "\\1" package "${owner}")
    set(${out} ${package} PARENT_SCOPE)
endfunction()

if(NOT WIN32 AND PNMFILTER_DPKG_QUERY)
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # The libraries of this build are the runtime package's, not yet known to dpkg.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})

    set(runtime_package libpnmfilter0)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${runtime_package})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
    # The loader's cache is rebuilt once per dpkg run that changes the libraries.
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libpnmfilter-dev)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME pnmfilter-tools)

    set(same_version "${runtime_package} (= ${PROJECT_VERSION})")
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ${same_version})
    set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS ${same_version})
    if(PNMFILTER_HOST_TOOL)
        # pnmhost dlopens libcrypto when a digest is asked for, which dpkg-shlibdeps cannot see.
        debian_package_of(crypto_package ${OPENSSL_CRYPTO_LIBRARY})
        string(APPEND CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS ", ${crypto_package}")
    endif()

    # Every package carries the copyright file and a changelog where Debian looks for them.
    set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
    configure_file(cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
    execute_process(COMMAND gzip -n -9 -f -k ${CMAKE_BINARY_DIR}/changelog)
    foreach(component IN LISTS CPACK_COMPONENTS_ALL)
        string(TOUPPER ${component} upper)
        set(docdir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
        install(FILES cmake/debian/copyright ${changelog} DESTINATION ${docdir}
            COMPONENT ${component})
    endforeach()
endif()

include(CPack)
