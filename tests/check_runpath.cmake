# Fails when a binary's RUNPATH or RPATH holds an empty or relative entry: the dynamic loader reads
# those from the current folder, so a library planted there would be loaded in place of ours.
# Usage: cmake -DBINARIES="a;b" -P check_runpath.cmake
foreach(binary IN LISTS BINARIES)
    if(binary STREQUAL "")
        continue()
    endif()
    execute_process(COMMAND readelf -d ${binary} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "readelf failed on ${binary}")
    endif()
    string(REGEX MATCHALL "(RUNPATH|RPATH)[^[]*\\[[^]]*\\]" paths "${dynamic}")
    foreach(path IN LISTS paths)
        string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" entries "${path}")
        # An empty entry stands between two colons or at either end; a relative one starts with
        # neither "/" nor "$ORIGIN".
        if(entries MATCHES "(^|:)(:|$)" OR entries MATCHES "(^|:)([^/$:]|\\$[^O])")
            message(FATAL_ERROR "${binary}: a search path entry is read from the current "
                "folder: ${path}")
        endif()
    endforeach()
    message(STATUS "${binary}: ${paths}")
endforeach()
