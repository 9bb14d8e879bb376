/* A host built with stdcall as its default calling convention (gcc -mrtd on i686, as MSVC /Gz
 * would build it): it calls the module and the kernel through the headers' declarations and hands
 * over callbacks of the headers' types, so every call across the boundary must keep the C
 * convention that FLT_CALL and KERNEL_CALL spell out. It describes IN, loads it, saves it as OUT
 * in the variant asked for and prints what fltInfo said.
 * Usage: stdcall_host IN OUT P1-P6 */
#include <stdio.h>
#include <string.h>

#include "image_copy.h"

int main(int argc, char **argv) {
    FltFileInfo info;
    Image image;
    int32_t format, status;
    if (argc != 4 || (format = formatOfVariant(argv[3])) < 0) return 2;
    memset(&info, 0, sizeof info);
    status = describeFile(argv[1], &info);
    if (status != FLT_SUCCESS) return fprintf(stderr, "fltInfo: %d\n", (int)status), 1;
    status = loadImage(argv[1], &info, &image);
    if (status != FLT_SUCCESS) {
        releaseImage(&image);
        return fprintf(stderr, "fltLoad: %d\n", (int)status), 1;
    }
    status = saveImage(argv[2], &image, info.bitsPerPixel, format);
    releaseImage(&image);
    if (status != FLT_SUCCESS) return fprintf(stderr, "fltSave: %d\n", (int)status), 1;
    printf("format %d, %d by %d, %d bits per pixel, %d bytes, page %d of %d\n", (int)info.format,
           (int)info.width, (int)info.height, (int)info.bitsPerPixel, (int)info.imageSize,
           (int)info.pageNumber, (int)info.totalPages);
    return 0;
}
