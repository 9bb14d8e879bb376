# Run by cpack once it has made the .deb files: CPackDeb gives a package with a library in
# /usr/lib a postinst and a postrm that call ldconfig, which dpkg's trigger (debian/triggers)
# does once per run instead; the library package is packed again without them. dpkg-deb packs
# the tree with its own timestamps, which CPackDeb took from SOURCE_DATE_EPOCH.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name ${package} NAME)
    if(NOT name MATCHES "^libpnmfilter0_.*\\.deb$")
        continue()
    endif()
    set(tree ${CPACK_TEMPORARY_DIRECTORY}/repack)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb -R ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${tree} ${package}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endforeach()
