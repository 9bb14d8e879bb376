# Fails unless the Windows module exports exactly DllMain @1, fltInfo @100, fltLoad @101 and
# fltSave @102, imports exactly the nine kernel operations from imgkernel.dll, the kernel exports
# exactly the calls that HEADER declares, each at the ordinal it was once given, as its .def lists
# them, and the module and the kernel and host it ships with need no DLL but Windows' own (the
# C++ runtime is linked in).
# Usage: cmake -DOBJDUMP=... -DMODULE=pnmfilter.dll -DKERNEL=imgkernel.dll -DHEADER=host/kernel.h
#        -DKERNEL_DEF=host/kernel/imgkernel.def -DOTHERS=pnmhost.exe -P ...
function(read_headers file out)
    execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "objdump failed on ${file}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The imports of one DLL, as "Member-Name" lines after its "DLL Name:" line.
function(imports_from text dll out)
    string(REGEX MATCH "DLL Name: ${dll}\n[^\n]*\n(\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_0-9]+\n)*"
           block "${text}")
    string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_0-9]+\n" names "${block}")
    list(TRANSFORM names REPLACE "^.* ([A-Za-z_0-9]+)\n$" "\\1")
    list(SORT names)
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

set(windows_own "^(KERNEL32|msvcrt|ntdll|USER32|ADVAPI32|bcrypt|SHELL32)\\.dll$|^api-ms-win-")

function(check_only_windows_dlls file text)
    string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${text}")
    foreach(entry IN LISTS dlls)
        string(REPLACE "DLL Name: " "" dll "${entry}")
        if(NOT dll MATCHES "${windows_own}" AND NOT dll STREQUAL "imgkernel.dll")
            message(FATAL_ERROR "${file} needs ${dll}, which Windows does not have")
        endif()
    endforeach()
endfunction()

# The exports of a DLL, as "name @ordinal", in the order of their names.
function(exports_from text out)
    string(REGEX MATCH "Ordinal Base ([0-9]+)" ignored "${text}")
    set(base ${CMAKE_MATCH_1})
    string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[ *[0-9]+\\] [^\n]+\n)*" table
           "${text}")
    string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
    set(exports "")
    foreach(entry IN LISTS entries)
        string(REGEX MATCH "\\[ *([0-9]+)\\] (.+)" ignored "${entry}")
        math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
        list(APPEND exports "${CMAKE_MATCH_2} @${ordinal}")
    endforeach()
    set(${out} "${exports}" PARENT_SCOPE)
endfunction()

read_headers(${MODULE} module)
exports_from("${module}" exports)
if(NOT exports STREQUAL "DllMain @1;fltInfo @100;fltLoad @101;fltSave @102")
    message(FATAL_ERROR "module exports: ${exports}")
endif()

imports_from("${module}" imgkernel.dll kernel)
set(operations kernelAlloc kernelCloseFile kernelCreatePalette kernelFree kernelGetBitmapColors
    kernelOpenFile kernelReadFile kernelSeekFile kernelWriteFile)
if(NOT kernel STREQUAL operations)
    message(FATAL_ERROR "module imports from imgkernel.dll: ${kernel}")
endif()

# The kernel's ordinals as it first shipped them, in the order of the names; a call added to the
# header and the kernel's .def takes the next one, here too.
set(pinned "kernelAlloc @1" "kernelBlockSize @2" "kernelClearLastError @3" "kernelCloseFile @4"
    "kernelCreatePalette @5" "kernelFree @6" "kernelGetBitmapColors @7" "kernelLastErrorText @8"
    "kernelOpenFile @9" "kernelPaletteSize @10" "kernelReadFile @11" "kernelReadPalette @12"
    "kernelReleasePalette @13" "kernelSeekFile @14" "kernelTakeDeferredWriteError @15"
    "kernelWriteFile @16")
file(STRINGS ${HEADER} declarations REGEX "^KERNEL_API ")
set(declared "")
foreach(declaration IN LISTS declarations)
    string(REGEX MATCH "([A-Za-z_][A-Za-z_0-9]*)\\(" ignored "${declaration}")
    list(APPEND declared ${CMAKE_MATCH_1})
endforeach()
list(SORT declared)
set(pinned_names "${pinned}")
list(TRANSFORM pinned_names REPLACE " @[0-9]+$" "")
if(NOT declared STREQUAL pinned_names)
    message(FATAL_ERROR "${HEADER} declares: ${declared}\nordinals are pinned for: ${pinned_names}")
endif()
# The kernel's .def, which its DLL and its import library are made from, lists each of them.
file(STRINGS ${KERNEL_DEF} def_entries REGEX "^ +[A-Za-z_0-9]+ @[0-9]+$")
list(TRANSFORM def_entries STRIP)
list(SORT def_entries)
if(NOT def_entries STREQUAL pinned)
    message(FATAL_ERROR "${KERNEL_DEF} lists: ${def_entries}\nexpected: ${pinned}")
endif()
read_headers(${KERNEL} kernel_text)
exports_from("${kernel_text}" kernel_exports)
if(NOT kernel_exports STREQUAL pinned)
    message(FATAL_ERROR "kernel exports: ${kernel_exports}\nexpected: ${pinned}")
endif()

check_only_windows_dlls(${MODULE} "${module}")
check_only_windows_dlls(${KERNEL} "${kernel_text}")
foreach(other IN LISTS OTHERS)
    read_headers(${other} text)
    check_only_windows_dlls(${other} "${text}")
endforeach()
