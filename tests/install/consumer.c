/* A host in C: describes a file through the installed module and kernel. */
#include <stdio.h>

#include "filter/filter.h"
#include "host/kernel.h"

int main(int argc, char **argv) {
    FltFileInfo info = {0};
    FltInfoRequest request = {0};
    int32_t status;
    if (argc != 2) return 2;
    request.fileHandle = kernelOpenFile(argv[1], KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READABLE);
    request.fileInfo = &info;
    status = fltInfo(&request);
    kernelCloseFile(request.fileHandle);
    printf("%d %dx%d\n", status, info.width, info.height);
    return status == FLT_SUCCESS ? 0 : 1;
}
