# The version lives in filter/filter.h, where hosts see it; the build takes it from there.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../filter/filter.h version_lines
     REGEX "^#define PNMFILTER_VERSION_(MAJOR|MINOR|PATCH) [0-9]+$")
foreach(line IN LISTS version_lines)
    string(REGEX MATCH "(MAJOR|MINOR|PATCH) ([0-9]+)$" part "${line}")
    set(pnmfilter_version_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()
if(NOT DEFINED pnmfilter_version_MAJOR OR NOT DEFINED pnmfilter_version_MINOR
   OR NOT DEFINED pnmfilter_version_PATCH)
    message(FATAL_ERROR "filter/filter.h defines no complete PNMFILTER_VERSION")
endif()
set(PNMFILTER_HEADER_VERSION
    ${pnmfilter_version_MAJOR}.${pnmfilter_version_MINOR}.${pnmfilter_version_PATCH})
