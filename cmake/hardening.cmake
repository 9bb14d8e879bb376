# Release builds take the flags Debian builds its packages with (dpkg-buildflags with
# hardening=+all), and the mingw builds keep address randomisation (64-bit: over the whole
# address space) and no-execute data; every build names its sources relative to the tree, so two
# folders build the same bytes. A builder's own flags come first: CFLAGS, CXXFLAGS and LDFLAGS as
# CMake takes them, and CPPFLAGS, which CMake leaves out, for C and C++ (as Debian's tools pass
# them); the fortify level is the builder's where CPPFLAGS names one.
set(PNMFILTER_CPPFLAGS "$ENV{CPPFLAGS}" CACHE STRING
    "Preprocessor flags for C and C++, from CPPFLAGS when the build folder was made")
option(PNMFILTER_DEBUG_INFO "Debug info in every build type, for packages that keep it apart" OFF)
string(APPEND CMAKE_C_FLAGS " ${PNMFILTER_CPPFLAGS}")
string(APPEND CMAKE_CXX_FLAGS " ${PNMFILTER_CPPFLAGS}")
if(PNMFILTER_DEBUG_INFO)
    add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-g>)
endif()
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>)
if(NOT WIN32)
    set(pnmfilter_hardening "-fstack-protector-strong -fstack-clash-protection -fcf-protection")
    string(APPEND pnmfilter_hardening " -Wformat -Werror=format-security")
else()
    # What mingw-w64 gives of the same: the stack protector (libssp, linked in with the runtimes)
    # and the fortified string and memory calls of its headers.
    set(pnmfilter_hardening "-fstack-protector-strong")
endif()
if(NOT PNMFILTER_CPPFLAGS MATCHES "_FORTIFY_SOURCE")
    string(APPEND pnmfilter_hardening " -D_FORTIFY_SOURCE=2")
endif()
string(APPEND CMAKE_C_FLAGS_RELEASE " ${pnmfilter_hardening}")
string(APPEND CMAKE_CXX_FLAGS_RELEASE " ${pnmfilter_hardening}")
if(NOT WIN32)
    foreach(kind EXE SHARED MODULE)
        string(APPEND CMAKE_${kind}_LINKER_FLAGS_RELEASE " -Wl,-z,relro -Wl,-z,now")
    endforeach()
    # Programs are position-independent executables, as the libraries are position-independent.
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES C CXX)
else()
    foreach(kind EXE SHARED MODULE)
        string(APPEND CMAKE_${kind}_LINKER_FLAGS_RELEASE " -fstack-protector-strong")
    endforeach()
    set(pnmfilter_pe_flags "-Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-insert-timestamp")
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        string(APPEND pnmfilter_pe_flags " -Wl,--high-entropy-va")
    endif()
    foreach(kind EXE SHARED MODULE)
        string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${pnmfilter_pe_flags}")
    endforeach()
    # The oldest Windows each binary runs on, in its headers: the DLLs need Windows 7 (6.1), the
    # programs Windows 8 (6.2), whose synchronisation calls the C++ runtime's waits use.
    foreach(kind_version EXE:6:2 SHARED:6:1 MODULE:6:1)
        string(REPLACE ":" ";" kind_version ${kind_version})
        list(GET kind_version 0 kind)
        list(GET kind_version 1 major)
        list(GET kind_version 2 minor)
        foreach(field os subsystem)
            string(APPEND CMAKE_${kind}_LINKER_FLAGS
                " -Wl,--major-${field}-version,${major} -Wl,--minor-${field}-version,${minor}")
        endforeach()
    endforeach()
endif()
# The build tree's own search path names the build folder only relative to $ORIGIN, so that its
# length does not leave a trace in what is installed.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
