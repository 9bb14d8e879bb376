# Run by cpack once it has made the .deb files, to mend what CPackDeb does:
# - a package with a library in /usr/lib gets a postinst and a postrm that call ldconfig, which
#   dpkg's trigger (debian/triggers) does once per run instead: they are left out;
# - its binaries keep the compiler's .comment section, which Debian's packages strip;
# - a -dbgsym package's md5sums names its files by their staging paths, its documentation folder
#   is its own, and it lacks the Multi-Arch field of the package it belongs to.
# Each package is packed again from its tree, with md5sums made from the files it now holds.
# dpkg-deb packs the tree with its own timestamps, which CPackDeb took from SOURCE_DATE_EPOCH.
include(${CMAKE_CURRENT_LIST_DIR}/package_modes.cmake)

# The elf files under TREE lose their .comment section.
function(remove_comments tree)
    file(GLOB_RECURSE files LIST_DIRECTORIES false ${tree}/usr/*)
    foreach(file IN LISTS files)
        if(IS_SYMLINK ${file})
            continue()
        endif()
        file(READ ${file} magic LIMIT 4 HEX)
        if(magic STREQUAL "7f454c46")
            execute_process(COMMAND ${CPACK_PNMFILTER_OBJCOPY} --remove-section=.comment ${file}
                COMMAND_ERROR_IS_FATAL ANY)
        endif()
    endforeach()
endfunction()

# The -dbgsym package of PACKAGE carries its Multi-Arch field, as Debian's tooling writes it.
function(copy_multiarch tree package)
    list(FILTER CPACK_PACKAGE_FILES INCLUDE REGEX "/${package}_[^/]*\\.deb$")
    execute_process(COMMAND dpkg-deb -f ${CPACK_PACKAGE_FILES} Multi-Arch
        OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(multiarch)
        file(READ ${tree}/DEBIAN/control control)
        string(REPLACE "\nDescription:" "\nMulti-Arch: ${multiarch}\nDescription:" control
            "${control}")
        file(WRITE ${tree}/DEBIAN/control "${control}")
    endif()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name ${package} NAME)
    set(tree ${CPACK_TEMPORARY_DIRECTORY}/repack)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb -R ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    if(name MATCHES "^(.*)-dbgsym_.*\\.ddeb$")
        # Its copyright and changelog are those of the package it belongs to, as Debian's are.
        file(MAKE_DIRECTORY ${tree}/usr/share/doc)
        file(CREATE_LINK ${CMAKE_MATCH_1} ${tree}/usr/share/doc/${CMAKE_MATCH_1}-dbgsym SYMBOLIC)
        copy_multiarch(${tree} ${CMAKE_MATCH_1})
    else()
        file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
        remove_comments(${tree})
    endif()
    execute_process(COMMAND sh -c "find usr -type f | LC_ALL=C sort | xargs md5sum"
        WORKING_DIRECTORY ${tree} OUTPUT_FILE ${tree}/DEBIAN/md5sums COMMAND_ERROR_IS_FATAL ANY)
    pnmfilter_package_modes(${tree})
    if(name MATCHES "\\.ddeb$")
        # Debug files are data, as Debian's are.
        execute_process(COMMAND find usr/lib/debug -type f -exec chmod a-x {} +
            WORKING_DIRECTORY ${tree} COMMAND_ERROR_IS_FATAL ANY)
    endif()
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${tree} ${package}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endforeach()
