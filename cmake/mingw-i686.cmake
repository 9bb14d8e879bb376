# 32-bit Windows (i686), the layout the host's records were made for.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(PNMFILTER_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
