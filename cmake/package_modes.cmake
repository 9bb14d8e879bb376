# Run by cpack between its install into the staging folder and packing, and included by the scripts
# that add files to a package: every folder and program is rwxr-xr-x and every other file
# rw-r--r--, whatever mask the builder had.
function(pnmfilter_package_modes tree)
    execute_process(COMMAND chmod -R u+rw,go-w,a+rX ${tree} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(CPACK_TEMPORARY_DIRECTORY)
    pnmfilter_package_modes(${CPACK_TEMPORARY_DIRECTORY})
endif()
