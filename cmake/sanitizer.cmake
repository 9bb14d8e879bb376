# The sanitizers a build runs under, for every target of the tree (GoogleTest too): none,
# address,undefined (preset sanitize, and the fuzz targets) or thread (preset tsan).
set(PNMFILTER_SANITIZER "" CACHE STRING
    "Sanitizers to build with: address,undefined, thread or none (empty)")
set_property(CACHE PNMFILTER_SANITIZER PROPERTY STRINGS "" address,undefined thread)
if(PNMFILTER_SANITIZER STREQUAL "")
    set(PNMFILTER_SANITIZER_COMPILE_OPTIONS "")
    set(PNMFILTER_SANITIZER_LINK_OPTIONS "")
elseif(PNMFILTER_SANITIZER STREQUAL "address,undefined")
    # Any report ends the run, and its stacks are whole.
    set(PNMFILTER_SANITIZER_COMPILE_OPTIONS -fsanitize=address,undefined
        -fno-sanitize-recover=all -fno-omit-frame-pointer)
    set(PNMFILTER_SANITIZER_LINK_OPTIONS -fsanitize=address,undefined)
elseif(PNMFILTER_SANITIZER STREQUAL "thread")
    set(PNMFILTER_SANITIZER_COMPILE_OPTIONS -fsanitize=thread)
    set(PNMFILTER_SANITIZER_LINK_OPTIONS -fsanitize=thread)
else()
    message(FATAL_ERROR "PNMFILTER_SANITIZER is address,undefined, thread or empty, not "
        "\"${PNMFILTER_SANITIZER}\"")
endif()
add_compile_options(${PNMFILTER_SANITIZER_COMPILE_OPTIONS})
add_link_options(${PNMFILTER_SANITIZER_LINK_OPTIONS})
