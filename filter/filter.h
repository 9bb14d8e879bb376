/* pnmfilter: the PNM filter module as a host sees it. A host needs only this header. */
#ifndef PNMFILTER_FILTER_H
#define PNMFILTER_FILTER_H

#include <stddef.h>
#include <stdint.h>

#include "host/bitmap.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define FLT_API __declspec(dllexport)
#elif defined(__GNUC__)
#define FLT_API __attribute__((visibility("default")))
#else
#define FLT_API
#endif

/* Status codes. Only FLT_SUCCESS is success; any other value is a failure. */
#define FLT_SUCCESS 1
#define FLT_ERR_NO_MEMORY (-1)
#define FLT_ERR_FILE_WRITE (-5)
#define FLT_ERR_FILE_READ (-7)
#define FLT_ERR_NO_FILE_NAME (-8)
#define FLT_ERR_FILE_FORMAT (-9)
#define FLT_ERR_FILE_OPEN (-10)
#define FLT_ERR_BAD_HEADER (-12)
#define FLT_ERR_BITS_PER_PIXEL (-27)

/* Format identifiers of the six variants. */
#define FLT_FORMAT_PBM_ASCII 102  /* P1 */
#define FLT_FORMAT_PBM_BINARY 103 /* P4 */
#define FLT_FORMAT_PGM_ASCII 104  /* P2 */
#define FLT_FORMAT_PGM_BINARY 105 /* P5 */
#define FLT_FORMAT_PPM_ASCII 106  /* P3 */
#define FLT_FORMAT_PPM_BINARY 107 /* P6 */

/* Bits of the row callback's flags. */
#define FLT_STRIP_ALWAYS 3 /* always set */
#define FLT_STRIP_FIRST 4  /* the strip starts at row 0 */
#define FLT_STRIP_LAST 8   /* the strip ends the image */

/* A decoded strip for the host: rowCount rows of the bitmap's row size, from firstRow on.
 * Anything but FLT_SUCCESS ends the load with that value. */
typedef int32_t (*FltRowCallback)(uintptr_t hostContext, FltBitmap *bitmap, uint8_t *strip,
                                  int32_t flags, int32_t firstRow, int32_t rowCount,
                                  uintptr_t userData);

/* Save: the host sets up its row conversion to bitsPerPixel and stores the strip buffer that the
 * rows callback will fill, a conversion handle and a palette. */
typedef int32_t (*FltSavePrepareCallback)(FltBitmap *bitmap, uintptr_t *convHandle,
                                          int32_t bitsPerPixel, int32_t *flags,
                                          uint8_t **stripBuffer, int32_t stripRows,
                                          uintptr_t userA, uintptr_t userB,
                                          FltPaletteHandle *palette);
/* Save: fill the strip buffer with rowCount rows from bitmap row bitmapRow on. */
typedef int32_t (*FltSaveRowsCallback)(FltBitmap *bitmap, uintptr_t convHandle,
                                       uint8_t *stripBuffer, int32_t bitmapRow, int32_t rowCount,
                                       int32_t flags, uintptr_t userA, uintptr_t userB,
                                       FltPaletteHandle palette);
/* Save: undo what the prepare callback set up. Runs whenever the prepare callback ran. */
typedef int32_t (*FltSaveReleaseCallback)(FltBitmap *bitmap, uintptr_t *convHandle,
                                          int32_t *flags, uint8_t **stripBuffer,
                                          FltPaletteHandle *palette);

/* What fltInfo writes about a file; written only on success. */
typedef struct FltFileInfo {
    int32_t format;             /* 0x00 FLT_FORMAT_... */
    uint8_t hostArea0[16];
    int32_t width;              /* 0x14 */
    int32_t height;             /* 0x18 */
    int32_t bitsPerPixel;       /* 0x1C 1, 8 or 24 */
    uint8_t hostArea1[4];
    int32_t imageSize;          /* 0x24 bytes in memory, rows padded to 32 bits */
    char infoText[20];          /* 0x28 */
    int32_t orientation;        /* 0x3C */
    int32_t colorOrder;         /* 0x40 */
    int32_t pageNumber;         /* 0x44 */
    int32_t totalPages;         /* 0x48 */
} FltFileInfo;

/* fltInfo's request: describe a file that the host has opened through the kernel. */
typedef struct FltInfoRequest {
    uint8_t hostArea0[4];
    int32_t fileHandle;         /* 0x04 */
    FltFileInfo *fileInfo;      /* 0x08 */
    uint8_t hostArea1[20];
    int32_t pageNumber;         /* 0x20 in: page asked for; out: page described */
} FltInfoRequest;

/* fltLoad's request. */
typedef struct FltLoadRequest {
    const char *fileName;       /* 0x00 */
    FltBitmap *bitmap;          /* 0x04 */
    FltRowCallback rowCallback; /* 0x08 */
    uintptr_t userData;         /* 0x0C last argument of the callback */
    uint8_t hostArea0[20];
    int32_t pageNumber;         /* 0x24 */
    uint8_t hostArea1[52];
    uintptr_t hostContext;      /* 0x5C first argument of the callback */
} FltLoadRequest;

/* fltSave's request, byte-packed as the host lays it out. */
#pragma pack(push, 1)
typedef struct FltSaveRequest {
    const char *fileName;       /* 0x000 */
    FltBitmap *bitmap;          /* 0x004 */
    int32_t bitsPerPixel;       /* 0x008 depth of the file's pixels: 1, 8 or 24 */
    int32_t format;             /* 0x00C FLT_FORMAT_... */
    int32_t flags;              /* 0x010 the host's conversion flags */
    uintptr_t userA;            /* 0x014 */
    uintptr_t userB;            /* 0x018 */
    uint8_t hostArea[1666];
    FltSavePrepareCallback prepareCallback; /* 0x69E */
    FltSaveReleaseCallback releaseCallback; /* 0x6A2 */
    FltSaveRowsCallback rowsCallback;       /* 0x6A6 */
} FltSaveRequest;
#pragma pack(pop)

FLT_API int32_t fltInfo(FltInfoRequest *request);
FLT_API int32_t fltLoad(FltLoadRequest *request);
FLT_API int32_t fltSave(FltSaveRequest *request);
/* The module's load entry: does nothing and reports success. */
FLT_API int32_t DllMain(void *module, uint32_t reason, void *reserved);

/* The host's offsets are those of a 32-bit host; a 64-bit host widens the addresses and the
 * host's own values in place. */
FLT_LAYOUT_ASSERT(offsetof(FltFileInfo, format) == 0x00, "FltFileInfo.format");
FLT_LAYOUT_ASSERT(offsetof(FltFileInfo, width) == 0x14, "FltFileInfo.width");
FLT_LAYOUT_ASSERT(offsetof(FltFileInfo, height) == 0x18, "FltFileInfo.height");
FLT_LAYOUT_ASSERT(offsetof(FltFileInfo, bitsPerPixel) == 0x1C, "FltFileInfo.bitsPerPixel");
FLT_LAYOUT_ASSERT(offsetof(FltFileInfo, imageSize) == 0x24, "FltFileInfo.imageSize");
FLT_LAYOUT_ASSERT(offsetof(FltFileInfo, infoText) == 0x28, "FltFileInfo.infoText");
FLT_LAYOUT_ASSERT(offsetof(FltFileInfo, orientation) == 0x3C, "FltFileInfo.orientation");
FLT_LAYOUT_ASSERT(offsetof(FltFileInfo, colorOrder) == 0x40, "FltFileInfo.colorOrder");
FLT_LAYOUT_ASSERT(offsetof(FltFileInfo, pageNumber) == 0x44, "FltFileInfo.pageNumber");
FLT_LAYOUT_ASSERT(offsetof(FltFileInfo, totalPages) == 0x48, "FltFileInfo.totalPages");

#if UINTPTR_MAX == 0xFFFFFFFFu
FLT_LAYOUT_ASSERT(offsetof(FltInfoRequest, fileHandle) == 0x04, "FltInfoRequest.fileHandle");
FLT_LAYOUT_ASSERT(offsetof(FltInfoRequest, fileInfo) == 0x08, "FltInfoRequest.fileInfo");
FLT_LAYOUT_ASSERT(offsetof(FltInfoRequest, pageNumber) == 0x20, "FltInfoRequest.pageNumber");

FLT_LAYOUT_ASSERT(offsetof(FltLoadRequest, fileName) == 0x00, "FltLoadRequest.fileName");
FLT_LAYOUT_ASSERT(offsetof(FltLoadRequest, bitmap) == 0x04, "FltLoadRequest.bitmap");
FLT_LAYOUT_ASSERT(offsetof(FltLoadRequest, rowCallback) == 0x08, "FltLoadRequest.rowCallback");
FLT_LAYOUT_ASSERT(offsetof(FltLoadRequest, userData) == 0x0C, "FltLoadRequest.userData");
FLT_LAYOUT_ASSERT(offsetof(FltLoadRequest, pageNumber) == 0x24, "FltLoadRequest.pageNumber");
FLT_LAYOUT_ASSERT(offsetof(FltLoadRequest, hostContext) == 0x5C, "FltLoadRequest.hostContext");

FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, fileName) == 0x000, "FltSaveRequest.fileName");
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, bitmap) == 0x004, "FltSaveRequest.bitmap");
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, bitsPerPixel) == 0x008, "FltSaveRequest.bitsPerPixel");
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, format) == 0x00C, "FltSaveRequest.format");
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, flags) == 0x010, "FltSaveRequest.flags");
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, userA) == 0x014, "FltSaveRequest.userA");
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, userB) == 0x018, "FltSaveRequest.userB");
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, prepareCallback) == 0x69E,
                  "FltSaveRequest.prepareCallback");
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, releaseCallback) == 0x6A2,
                  "FltSaveRequest.releaseCallback");
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, rowsCallback) == 0x6A6, "FltSaveRequest.rowsCallback");
FLT_LAYOUT_ASSERT(sizeof(FltSaveRequest) == 0x6AA, "FltSaveRequest size");
#endif

/* The host's flags word is passed by address; it must stay on a 4-byte boundary in both layouts. */
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, flags) % 4 == 0, "FltSaveRequest.flags alignment");

#ifdef __cplusplus
}
#endif

#endif
