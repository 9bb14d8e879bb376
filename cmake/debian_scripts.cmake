# Run by cpack once it has made the .deb files, to mend two things CPackDeb does:
# - a package with a library in /usr/lib gets a postinst and a postrm that call ldconfig, which
#   dpkg's trigger (debian/triggers) does once per run instead: the library package is packed
#   again without them;
# - a -dbgsym package's md5sums names its files by their staging paths: it is made again from
#   the files it holds, and its documentation folder is that of the package it belongs to.
# dpkg-deb packs the tree with its own timestamps, which CPackDeb took from SOURCE_DATE_EPOCH.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name ${package} NAME)
    if(NOT name MATCHES "^libpnmfilter0_.*\\.deb$" AND NOT name MATCHES "\\.ddeb$")
        continue()
    endif()
    set(tree ${CPACK_TEMPORARY_DIRECTORY}/repack)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb -R ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    if(name MATCHES "^(.*)-dbgsym_.*\\.ddeb$")
        # Its copyright and changelog are those of the package it belongs to, as Debian's are.
        file(MAKE_DIRECTORY ${tree}/usr/share/doc)
        file(CREATE_LINK ${CMAKE_MATCH_1} ${tree}/usr/share/doc/${CMAKE_MATCH_1}-dbgsym SYMBOLIC)
        execute_process(COMMAND sh -c "find usr -type f | LC_ALL=C sort | xargs md5sum"
            WORKING_DIRECTORY ${tree} OUTPUT_FILE ${tree}/DEBIAN/md5sums
            COMMAND_ERROR_IS_FATAL ANY)
    else()
        file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
    endif()
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${tree} ${package}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endforeach()
