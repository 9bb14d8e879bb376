# Run by cpack once it has made the ZIP: the ZIP is made again from the same staging folder with
# its files in sorted order, as CPack takes them in the order the file system lists them, and
# its times in UTC, as a ZIP's are local.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    execute_process(COMMAND find ${CPACK_PACKAGE_FILE_NAME} -type f
        WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} OUTPUT_VARIABLE listing
        COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" files "${listing}")
    list(FILTER files EXCLUDE REGEX "^$")
    list(SORT files)
    file(REMOVE ${package})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0
        ${CMAKE_COMMAND} -E tar cf ${package} --format=zip -- ${files}
        WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
