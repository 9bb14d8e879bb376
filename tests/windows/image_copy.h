/* What the Windows test hosts share: a file described, loaded strip by strip into kernel memory
 * and saved from it, through the headers' declarations and callback types. The values a host
 * hands the module come back checked, so that a call that lost the C convention on its way fails.
 * The including file declares memcpy and memset (string.h, or its own in a host without a C
 * runtime). */
#ifndef PNMFILTER_TESTS_WINDOWS_IMAGE_COPY_H
#define PNMFILTER_TESTS_WINDOWS_IMAGE_COPY_H

#include "filter/filter.h"
#include "host/kernel.h"

#define IMAGE_COPY_LOAD_TAG 7
#define IMAGE_COPY_SAVE_TAG 9

typedef struct Image {
    FltBitmap bitmap;
    int32_t rowBytes;
    uint8_t *pixels;
} Image;

/* The format that fltSave is asked for to write variant "P1" to "P6"; -1 for any other text. */
static int32_t formatOfVariant(const char *variant) {
    static const int32_t formats[] = {FLT_FORMAT_PBM_ASCII,  FLT_FORMAT_PGM_ASCII,
                                      FLT_FORMAT_PPM_ASCII,  FLT_FORMAT_PBM_BINARY,
                                      FLT_FORMAT_PGM_BINARY, FLT_FORMAT_PPM_BINARY};
    if (variant[0] != 'P' || variant[1] < '1' || variant[1] > '6' || variant[2] != '\0') return -1;
    return formats[variant[1] - '1'];
}

static int32_t FLT_CALL storeStrip(uintptr_t hostContext, FltBitmap *bitmap, uint8_t *strip,
                                   int32_t flags, int32_t firstRow, int32_t rowCount,
                                   uintptr_t userData) {
    Image *image = (Image *)hostContext;
    if (bitmap != &image->bitmap || userData != IMAGE_COPY_LOAD_TAG ||
        (flags & FLT_STRIP_ALWAYS) == 0)
        return -100;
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
    if (bitmap != &image->bitmap || userB != IMAGE_COPY_SAVE_TAG || bitsPerPixel < 1) return -101;
    *stripBuffer = kernelAlloc((uint32_t)image->rowBytes * (uint32_t)stripRows + 1);
    *convHandle = userA;
    return *stripBuffer != NULL ? FLT_SUCCESS : FLT_ERR_NO_MEMORY;
}

static int32_t FLT_CALL fillRows(FltBitmap *bitmap, uintptr_t convHandle, uint8_t *stripBuffer,
                                 int32_t bitmapRow, int32_t rowCount, int32_t flags,
                                 uintptr_t userA, uintptr_t userB, FltPaletteHandle palette) {
    const Image *image = (const Image *)convHandle;
    (void)flags;
    (void)palette;
    if (bitmap != &image->bitmap || userA != convHandle || userB != IMAGE_COPY_SAVE_TAG)
        return -102;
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
    kernelFree(*stripBuffer);
    *stripBuffer = NULL;
    return FLT_SUCCESS;
}

/* fltInfo on path, opened through the kernel; info is written only on success. */
static int32_t describeFile(const char *path, FltFileInfo *info) {
    FltInfoRequest request;
    int32_t status;
    memset(&request, 0, sizeof request);
    request.fileHandle = kernelOpenFile(path, KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READABLE);
    if (request.fileHandle < 0) return request.fileHandle;
    request.fileInfo = info;
    status = fltInfo(&request);
    kernelCloseFile(request.fileHandle);
    return status;
}

/* Sizes image as info describes path and loads path into it; releaseImage undoes it whatever the
 * result. */
static int32_t loadImage(const char *path, const FltFileInfo *info, Image *image) {
    FltLoadRequest request;
    int32_t status;
    memset(image, 0, sizeof *image);
    image->bitmap.width = info->width;
    image->bitmap.height = info->height;
    image->rowBytes = FLT_ROW_BYTES(info->width, info->bitsPerPixel);
    /* One byte more, so that an image without rows still gets a block. */
    image->pixels = kernelAlloc((uint32_t)info->imageSize + 1);
    if (image->pixels == NULL) return FLT_ERR_NO_MEMORY;
    memset(&request, 0, sizeof request);
    request.fileName = path;
    request.bitmap = &image->bitmap;
    request.rowCallback = storeStrip;
    request.userData = IMAGE_COPY_LOAD_TAG;
    request.hostContext = (uintptr_t)image;
    status = fltLoad(&request);
    /* The palette is the bitmap's now, and a gray save reads its entries. */
    if (image->bitmap.palette != 0) image->bitmap.colors = kernelPaletteSize(image->bitmap.palette);
    return status;
}

static int32_t saveImage(const char *path, Image *image, int32_t bitsPerPixel, int32_t format) {
    FltSaveRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = path;
    request.bitmap = &image->bitmap;
    request.bitsPerPixel = bitsPerPixel;
    request.format = format;
    request.userA = (uintptr_t)image;
    request.userB = IMAGE_COPY_SAVE_TAG;
    request.prepareCallback = prepareRows;
    request.rowsCallback = fillRows;
    request.releaseCallback = releaseRows;
    return fltSave(&request);
}

static void releaseImage(Image *image) {
    if (image->bitmap.palette != 0) kernelReleasePalette(image->bitmap.palette);
    kernelFree(image->pixels);
    image->pixels = NULL;
}

#endif
