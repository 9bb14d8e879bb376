# Packages made from the install by CPack, one for each install component. Debian packages
# come from a build configured for /usr without RUNPATH (preset package):
#   cmake --workflow --preset package
set(CPACK_PACKAGE_NAME pnmfilter)
set(CPACK_PACKAGE_VENDOR "the pnmfilter authors")
set(CPACK_PACKAGE_CONTACT "the pnmfilter authors <pnmfilter@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# The binaries are stripped down to a link to their debug info as they are packed: the .deb's
# into -dbgsym packages, the ZIP's into a ZIP of their own (cmake/windows_package.cmake).
set(CPACK_STRIP_FILES OFF)
# Packages of one source are the same bytes, wherever, whenever and by whomever they are built.
include(cmake/source_date.cmake)
configure_file(cmake/cpack_project.cmake.in ${CMAKE_BINARY_DIR}/cpack_project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack_project.cmake)
set(CPACK_COMPONENTS_ALL runtime development tools)
if(TARGET pixbufloader-pnmfilter)
    list(APPEND CPACK_COMPONENTS_ALL pixbuf)
endif()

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
set(CPACK_COMPONENT_PIXBUF_DESCRIPTION "PNM filter module - gdk-pixbuf loader
A loader for GTK's image library that reads PBM, PGM and PPM files (plain and
raw) through the PNM filter module and saves them in any of the six
variants, for every program that loads images through gdk-pixbuf.")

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
    set(CPACK_DEBIAN_PACKAGE_SOURCE ${PROJECT_NAME})
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
    # The libraries of this build are the runtime package's, not yet known to dpkg.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})

    set(runtime_package libpnmfilter0)
    # CPackDeb has no field for Multi-Arch; it writes the section's value as it stands, so the
    # field follows it on a line of its own. The library and development packages of two
    # architectures install side by side: their only shared paths hold the same bytes.
    set(multiarch_same "\nMulti-Arch: same")
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${runtime_package})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION "libs${multiarch_same}")
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
    # The loader's cache is rebuilt through dpkg's trigger, once per dpkg run that changes the
    # libraries, not by the maintainer scripts that CPackDeb writes (removed once it is done);
    # the symbols file gives each exported function the version that brought it.
    set(debian ${PROJECT_SOURCE_DIR}/cmake/debian)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${debian}/triggers ${debian}/symbols)
    set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_modes.cmake)
    set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_scripts.cmake)
    set(CPACK_PNMFILTER_OBJCOPY ${CMAKE_OBJCOPY})
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libpnmfilter-dev)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel${multiarch_same}")
    set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME pnmfilter-tools)
    # gdk-pixbuf's own trigger on its module folder updates the loaders cache.
    set(CPACK_DEBIAN_PIXBUF_PACKAGE_NAME pnmfilter-gdk-pixbuf)
    set(CPACK_DEBIAN_PIXBUF_PACKAGE_SECTION "graphics${multiarch_same}")

    set(same_version "${runtime_package} (= ${PROJECT_VERSION})")
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ${same_version})
    set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS ${same_version})
    set(CPACK_DEBIAN_PIXBUF_PACKAGE_DEPENDS ${same_version})
    if(PNMFILTER_HOST_TOOL)
        # pnmhost dlopens libcrypto when a digest is asked for, which dpkg-shlibdeps cannot see.
        debian_package_of(crypto_package ${OPENSSL_CRYPTO_LIBRARY})
        string(APPEND CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS ", ${crypto_package}")
    endif()

    # Every package carries the copyright file and a changelog where Debian looks for them.
    pnmfilter_configure_gzipped(cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/changelog)
    set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
    foreach(component IN LISTS CPACK_COMPONENTS_ALL)
        string(TOUPPER ${component} upper)
        set(docdir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
        install(FILES cmake/debian/copyright ${changelog} DESTINATION ${docdir}
            COMPONENT ${component})
    endforeach()
endif()

include(CPack)
