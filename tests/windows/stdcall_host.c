/* A host built with stdcall as its default calling convention (gcc -mrtd on i686, as MSVC /Gz
 * would build it): it calls the module and the kernel through the headers' declarations and hands
 * over callbacks of the headers' types, so every call across the boundary must keep the C
 * convention that FLT_CALL and KERNEL_CALL spell out. It describes IN, loads it, saves it as OUT
 * in the variant asked for and prints what fltInfo said.
 * Usage: stdcall_host IN OUT P1-P6 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "filter/filter.h"
#include "host/kernel.h"

/* One picture held in memory, handed to the callbacks by address as an integer. The callbacks
   compare the bitmap pointer they receive with the address of the member here, so an Image must
   stay where it is while a load or save runs. Rows lie in pixels from row 0 on, rowBytes apart,
   and main frees them. */
typedef struct Image {
    FltBitmap bitmap;
    int32_t rowBytes;
    uint8_t *pixels;
} Image;

static int32_t FLT_CALL storeStrip(uintptr_t hostContext, FltBitmap *bitmap, uint8_t *strip,
                                   int32_t flags, int32_t firstRow, int32_t rowCount,
                                   uintptr_t userData) {
    Image *image = (Image *)hostContext;
    /* The known values catch arguments that arrive shifted or swapped, as a mismatched calling
       convention would leave them. -100, -101 and -102 tell which callback refused. */
    if (bitmap != &image->bitmap || userData != 7 || (flags & FLT_STRIP_ALWAYS) == 0) return -100;
    /* Strips land by row number, not by order of arrival: with rowBytes 12, a strip of 4 rows from
       row 8 fills bytes 96 to 143. Widening to size_t before multiplying keeps large offsets out
       of 32-bit signed arithmetic. */
    memcpy(image->pixels + (size_t)image->rowBytes * (size_t)firstRow, strip,
           (size_t)image->rowBytes * (size_t)rowCount);
    return FLT_SUCCESS;
}

static int32_t FLT_CALL prepareRows(FltBitmap *bitmap, uintptr_t *convHandle, int32_t bitsPerPixel,
                                    int32_t *flags, uint8_t **stripBuffer, int32_t stripRows,
                                    uintptr_t userA, uintptr_t userB, FltPaletteHandle *palette) {
    const Image *image = (const Image *)userA;
    (void)flags;
    (void)palette;
    /* The extra byte keeps the request above zero, so a null result can only mean that memory ran
       out. releaseRows frees this buffer. */
    if (bitmap != &image->bitmap || userB != 9 || bitsPerPixel < 1) return -101;
    *stripBuffer = malloc((size_t)image->rowBytes * (size_t)stripRows + 1);
    *convHandle = userA;
    return *stripBuffer != NULL ? FLT_SUCCESS : FLT_ERR_NO_MEMORY;
}

static int32_t FLT_CALL fillRows(FltBitmap *bitmap, uintptr_t convHandle, uint8_t *stripBuffer,
                                 int32_t bitmapRow, int32_t rowCount, int32_t flags,
                                 uintptr_t userA, uintptr_t userB, FltPaletteHandle palette) {
    const Image *image = (const Image *)convHandle;
    (void)flags;
    (void)palette;
    /* convHandle must be what prepareRows stored, which was userA; comparing the two shows that
       the handle came through the calls intact. */
    if (bitmap != &image->bitmap || userA != convHandle || userB != 9) return -102;
    memcpy(stripBuffer, image->pixels + (size_t)image->rowBytes * (size_t)bitmapRow,
           (size_t)image->rowBytes * (size_t)rowCount);
    return FLT_SUCCESS;
}

static int32_t FLT_CALL releaseRows(FltBitmap *bitmap, uintptr_t *convHandle, int32_t *flags,
                                    uint8_t **stripBuffer, FltPaletteHandle *palette) {
    (void)bitmap;
    (void)convHandle;
    (void)flags;
    (void)palette;
    /* Freeing null is harmless, so this also holds when prepareRows got no memory; clearing the
       pointer keeps a second call from freeing twice. */
    free(*stripBuffer);
    *stripBuffer = NULL;
    return FLT_SUCCESS;
}

int main(int argc, char **argv) {
    static const int32_t formats[] = {FLT_FORMAT_PBM_ASCII,  FLT_FORMAT_PGM_ASCII,
                                      FLT_FORMAT_PPM_ASCII,  FLT_FORMAT_PBM_BINARY,
                                      FLT_FORMAT_PGM_BINARY, FLT_FORMAT_PPM_BINARY};
    FltFileInfo info;
    FltInfoRequest describe;
    FltLoadRequest load;
    FltSaveRequest save;
    Image image;
    int32_t status;
    if (argc != 4 || argv[3][0] != 'P' || argv[3][1] < '1' || argv[3][1] > '6') return 2;
    memset(&info, 0, sizeof info);
    memset(&describe, 0, sizeof describe);
    memset(&image, 0, sizeof image);

    describe.fileHandle = kernelOpenFile(argv[1], KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READABLE);
    /* Exit codes: 2 for bad arguments, 1 for a failed step, 0 for success. */
    if (describe.fileHandle < 0) return 1;
    describe.fileInfo = &info;
    status = fltInfo(&describe);
    kernelCloseFile(describe.fileHandle);
    /* The comma operator drops fprintf's count and returns 1. */
    if (status != FLT_SUCCESS) return fprintf(stderr, "fltInfo: %d\n", (int)status), 1;

    image.bitmap.width = info.width;
    image.bitmap.height = info.height;
    image.rowBytes = FLT_ROW_BYTES(info.width, info.bitsPerPixel);
    /* Zeroed, so rows that no strip covers stay 0; the added byte keeps an imageSize of 0 from
       asking for nothing. */
    image.pixels = calloc((size_t)info.imageSize + 1, 1);
    if (image.pixels == NULL) return 1;
    /* Fields not set below stay zero or null. */
    memset(&load, 0, sizeof load);
    load.fileName = argv[1];
    load.bitmap = &image.bitmap;
    load.rowCallback = storeStrip;
    load.userData = 7;
    load.hostContext = (uintptr_t)&image;
    status = fltLoad(&load);
    if (status != FLT_SUCCESS) return fprintf(stderr, "fltLoad: %d\n", (int)status), 1;
    /* The save gets this same bitmap, so its colour count must match the palette the load left
       there. */
    if (image.bitmap.palette != 0) image.bitmap.colors = kernelPaletteSize(image.bitmap.palette);

    memset(&save, 0, sizeof save);
    save.fileName = argv[2];
    save.bitmap = &image.bitmap;
    save.bitsPerPixel = info.bitsPerPixel;
    /* The digit picks the entry: '4' - '1' is 3, FLT_FORMAT_PBM_BINARY. The argument check at the
       top keeps the index within 0 to 5. */
    save.format = formats[argv[3][1] - '1'];
    save.userA = (uintptr_t)&image;
    save.userB = 9;
    save.prepareCallback = prepareRows;
    save.rowsCallback = fillRows;
    save.releaseCallback = releaseRows;
    status = fltSave(&save);
    /* Palette and pixels go before status is looked at, so a failed save releases them too. */
    if (image.bitmap.palette != 0) kernelReleasePalette(image.bitmap.palette);
    free(image.pixels);
    if (status != FLT_SUCCESS) return fprintf(stderr, "fltSave: %d\n", (int)status), 1;
    printf("format %d, %d by %d, %d bits per pixel, %d bytes, page %d of %d\n", (int)info.format,
           (int)info.width, (int)info.height, (int)info.bitsPerPixel, (int)info.imageSize,
           (int)info.pageNumber, (int)info.totalPages);
    return 0;
}
