/* pnmfilter: the PNM filter module (P1 to P6) as a host sees it. A host includes this header to
 * call the module and, to open the files that fltInfo describes and read the palettes a load
 * makes, the kernel's, host/kernel.h; filter/status.h adds the status names and meanings for its
 * messages. It links the kernel library (libimgkernel, imgkernel.dll, or its own kernel in its
 * place), not the module, which it loads at run time and whose entry points it looks up by name.
 *
 * The host loads the module (libpnmfilter.so, pnmfilter.dll) and calls fltInfo to describe a file
 * it has opened, fltLoad to decode a file into its bitmap strip by strip through a callback, and
 * fltSave to write a bitmap whose rows it hands over through callbacks. Every file and every
 * block of memory the module uses comes from the imaging kernel (host/kernel.h).
 *
 * Threads: the module keeps no state. Each call builds its records on its own stack, releases
 * everything it took before it returns, and holds no lock. Calls may run in parallel on
 * different threads as long as they work on different requests, bitmaps and files, and the
 * kernel is safe to call from several threads (the stand-in kernel is). The callbacks run on the
 * calling thread, inside the call.
 *
 * Vector loops: the module reads plain and 16-bit rasters with the fastest loops the CPU runs
 * (AVX2, SSE4.1 or plain C++), chosen once, at the first load. The environment variable
 * PNMFILTER_SIMD=plain, sse41 or avx2 asks for a lower level, for benchmarks and bug reports; a
 * level the CPU lacks gives the best it has, any other value is ignored. Every level gives the
 * same samples and the same failures.
 *
 * Failures are values. The module and the stand-in kernel return a status for each, memory that
 * could not be had included, and let no C++ exception out; a callback must do the same: return
 * its failure, and let no exception or longjmp pass through the module's frames.
 *
 * Samples in memory, as a load delivers them and as a save's rows callback must hand them over.
 * Each row takes FLT_ROW_BYTES(width, bitsPerPixel) bytes: padded to 32 bits.
 *   1 bit:   eight pixels a byte, the leftmost pixel in the most significant bit; bit 1 is
 *            palette entry 1, white, and bit 0 entry 0, black (the file's PBM bits are the
 *            complement). A P4 row's last byte carries its fill bits through, inverted.
 *   8 bits:  one byte a pixel, an index into the gray palette whose entry i is gray level i: a
 *            file of maxval 15 loads as levels 0 to 15, not stretched to 255.
 *   24 bits: three bytes a pixel, red, green, blue (colorOrder 0).
 * A load clamps samples above the file's maxval to it and scales files whose maxval is above 255
 * (16-bit samples) to bytes. Bytes after the last pixel of a row hold zero on load and are not
 * read on save, but for the fill bits of a P4 row's last byte.
 *
 * Reading rules: the module reads a file as netpbm describes the formats, but for these. A file
 * that a rule refuses fails fltLoad with FLT_ERR_FILE_FORMAT (fltInfo reports a refused header
 * as FLT_ERR_BAD_HEADER); one that netpbm refuses but a rule accepts loads as the rule says.
 *   Separators: TAB, LF, CR, space and byte 255 separate the numbers of the header and of a
 *            plain raster, and no other byte does (not VT, not FF). A number ends only at a
 *            separator (in the header also at the end of the file): any other byte after its
 *            digits is refused, and a plain raster's last sample needs one after it too.
 *            netpbm takes no 255 before a number and ends a number at any byte that is no digit.
 *   Comments: from "#" up to and including the next LF, or to the end of the file. A CR ends
 *            none (netpbm and Pillow end a comment at either).
 *   In the header a comment may stand anywhere, inside a number too, whose digits before and
 *            after it make one number (1, a comment, 2 is 12; netpbm ends the number there);
 *            so a comment right after the last number leaves the header open, and the byte
 *            after the comment's LF still belongs to that number.
 *   In a P1 raster a comment may stand between any pixels, as in netpbm; no byte in it is a
 *            pixel, and a file that ends inside one lacks the pixels after it.
 *   In a P2 or P3 raster a "#" is refused (netpbm skips the comment).
 *   Stray bytes in P1: every byte between pixels that is no "0", "1" or comment is skipped
 *            (netpbm refuses all but white space and comments).
 *   Samples above maxval (netpbm refuses them): a plain sample of a file of maxval 255 or less
 *            keeps its number modulo 256, then is clamped (maxval 100: 300 is 44, 356 is 100,
 *            256 is 0); a plain sample of a larger maxval is clamped, then scaled, and one
 *            above 4294967295 is refused; a binary sample, of one byte or two, is clamped.
 *   maxval 0 (netpbm refuses it): the file loads, every sample 0, a gray one with a palette of
 *            one entry.
 *   Height 0 (netpbm refuses it, and a width of 0): an image of no rows, whatever its width;
 *            width 0 with rows is refused. A header that the file ends in after its height's
 *            first digit keeps the numbers it has, 0 for a maxval it lacks ("P4 3 0" is an
 *            image of no rows; netpbm refuses it).
 *   The first image only: of several images one after another, as netpbm writes a stream, the
 *            module reads the first and not a byte after it (pamtopnm converts them all).
 */
#ifndef PNMFILTER_FILTER_H
#define PNMFILTER_FILTER_H

#include <stddef.h>
#include <stdint.h>

/* Version of this header and of the module built with it; the build and the packages take
 * theirs from here. */
#define PNMFILTER_VERSION_MAJOR 0
#define PNMFILTER_VERSION_MINOR 1
#define PNMFILTER_VERSION_PATCH 0

/* FltBitmap, the host's bitmap descriptor. The host owns it and every pixel behind it; the module
 * writes its palette, orientation and colorOrder on load, and reads its width, height, colors,
 * palette and orientation on save. */
#include "host/bitmap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The entry points and every callback use the C calling convention, which FLT_CALL spells out
 * where a compiler has a choice (32-bit Windows): a host built with another default (MSVC /Gz,
 * gcc -mrtd) still calls the entry points rightly, and declares its callbacks with FLT_CALL too,
 * or they do not convert to the callback types. DllMain alone is __stdcall, as the Windows
 * loader calls it. On Windows the module's .def exports them by name and by ordinal: DllMain 1,
 * fltInfo 100, fltLoad 101, fltSave 102. */
#if defined(_WIN32) && !defined(_WIN64)
#define FLT_CALL __cdecl
#else
#define FLT_CALL
#endif
#if defined(_WIN32)
#define FLT_API
#define FLT_DLLMAIN_CALL __stdcall
#elif defined(__GNUC__)
#define FLT_API __attribute__((visibility("default")))
#define FLT_DLLMAIN_CALL
#else
#define FLT_API
#define FLT_DLLMAIN_CALL
#endif

/* Status codes. Only FLT_SUCCESS is success; any other value is a failure, and a callback's own
 * failure value comes back from the entry point unchanged. filter/status.h names each code and
 * says what causes it. */
#define FLT_SUCCESS 1
#define FLT_ERR_NO_MEMORY (-1)
#define FLT_ERR_FILE_WRITE (-5)
#define FLT_ERR_FILE_READ (-7)
#define FLT_ERR_NO_FILE_NAME (-8)
#define FLT_ERR_FILE_FORMAT (-9)
#define FLT_ERR_FILE_OPEN (-10)
#define FLT_ERR_BAD_HEADER (-12)
#define FLT_ERR_BITS_PER_PIXEL (-27)

/* Format identifiers of the six variants: fltInfo reports one, fltSave is asked for one. */
#define FLT_FORMAT_PBM_ASCII 102  /* P1 */
#define FLT_FORMAT_PBM_BINARY 103 /* P4 */
#define FLT_FORMAT_PGM_ASCII 104  /* P2 */
#define FLT_FORMAT_PGM_BINARY 105 /* P5 */
#define FLT_FORMAT_PPM_ASCII 106  /* P3 */
#define FLT_FORMAT_PPM_BINARY 107 /* P6 */

/* The six variants in the order of their magic, P1 to P6, one ROW(...) each: the format
 * identifier, the magic, the family, 1 for the plain variants (samples as ASCII numbers) and 0
 * for the raw ones (binary), and the bits per pixel that fltLoad delivers and fltSave takes. A
 * host that lists the variants defines ROW and expands FLT_VARIANTS(ROW), as in
 *     #define FORMAT_OF(format, magic, family, plain, bitsPerPixel) format,
 *     static const int32_t formats[] = {FLT_VARIANTS(FORMAT_OF)};
 */
#define FLT_VARIANTS(ROW)                         \
    ROW(FLT_FORMAT_PBM_ASCII, "P1", "PBM", 1, 1)  \
    ROW(FLT_FORMAT_PGM_ASCII, "P2", "PGM", 1, 8)  \
    ROW(FLT_FORMAT_PPM_ASCII, "P3", "PPM", 1, 24) \
    ROW(FLT_FORMAT_PBM_BINARY, "P4", "PBM", 0, 1) \
    ROW(FLT_FORMAT_PGM_BINARY, "P5", "PGM", 0, 8) \
    ROW(FLT_FORMAT_PPM_BINARY, "P6", "PPM", 0, 24)

/* Bits of the row callback's flags. */
#define FLT_STRIP_ALWAYS 3 /* always set */
#define FLT_STRIP_FIRST 4  /* the strip starts at row 0 */
#define FLT_STRIP_LAST 8   /* the strip ends the image */

/* Bytes of one row in memory: width pixels of bitsPerPixel bits, padded to 32 bits, as an
 * int64_t. Both are taken as unsigned 32-bit values, whose product 64 bits always hold, so a host
 * can check the true size against its own words before it takes memory. */
#define FLT_ROW_BYTES_WIDE(width, bitsPerPixel)                                        \
    ((int64_t)((((uint64_t)(uint32_t)(width) * (uint32_t)(bitsPerPixel) + 31u) >> 3) & \
               ~(uint64_t)3))
/* The same in the host's 32-bit words, for a row the module accepted: its rows and images fit
 * them, though a row may hold more than 2^32 bits. */
#define FLT_ROW_BYTES(width, bitsPerPixel) ((int32_t)FLT_ROW_BYTES_WIDE(width, bitsPerPixel))

/* fltLoad hands each decoded strip to the host: once per strip, from the image's top row down,
 * and not at all for an image of height 0. strip holds rowCount rows (one with PNM) of
 * FLT_ROW_BYTES(width, bitsPerPixel) bytes, image rows from firstRow on; the buffer is the
 * module's and is valid only during the call, so the host copies what it keeps. flags holds
 * FLT_STRIP_ALWAYS, with FLT_STRIP_FIRST on the first strip and FLT_STRIP_LAST on the last one (15
 * for a single strip). hostContext and userData are the request's. FLT_SUCCESS goes on; anything
 * else ends the load, and fltLoad returns that value. */
typedef int32_t(FLT_CALL *FltRowCallback)(uintptr_t hostContext, FltBitmap *bitmap, uint8_t *strip,
                                          int32_t flags, int32_t firstRow, int32_t rowCount,
                                          uintptr_t userData);

/* fltSave's first callback, once per save after the request has been checked and before the file
 * is created. The host sets up the conversion of its rows to bitsPerPixel (the file's depth) and
 * stores in *stripBuffer a buffer of its own for stripRows rows (one with PNM) of
 * FLT_ROW_BYTES(bitmap->width, bitsPerPixel) bytes; *convHandle and *palette (0 on entry) are the
 * host's, passed back to the other callbacks and never looked at. It may change *flags. Anything
 * but FLT_SUCCESS ends the save with that value before a file is created. */
typedef int32_t(FLT_CALL *FltSavePrepareCallback)(FltBitmap *bitmap, uintptr_t *convHandle,
                                                  int32_t bitsPerPixel, int32_t *flags,
                                                  uint8_t **stripBuffer, int32_t stripRows,
                                                  uintptr_t userA, uintptr_t userB,
                                                  FltPaletteHandle *palette);
/* fltSave's second callback, once per strip, image rows from the top down: the host fills
 * stripBuffer with rowCount rows (one with PNM) in the layout of the prepare callback's depth.
 * bitmapRow is the bitmap's row: image row r is bitmap row r, or height - 1 - r when the bitmap's
 * orientation is FLT_ORIENTATION_BOTTOM_UP (both read afresh for each strip). Anything but
 * FLT_SUCCESS ends the save with that value. */
typedef int32_t(FLT_CALL *FltSaveRowsCallback)(FltBitmap *bitmap, uintptr_t convHandle,
                                               uint8_t *stripBuffer, int32_t bitmapRow,
                                               int32_t rowCount, int32_t flags, uintptr_t userA,
                                               uintptr_t userB, FltPaletteHandle palette);
/* fltSave's last callback, exactly once whenever the prepare callback ran, also when that failed,
 * after the file is closed: the host frees the strip buffer and undoes its conversion. Its result
 * is not looked at. */
typedef int32_t(FLT_CALL *FltSaveReleaseCallback)(FltBitmap *bitmap, uintptr_t *convHandle,
                                                  int32_t *flags, uint8_t **stripBuffer,
                                                  FltPaletteHandle *palette);

/* What fltInfo writes about a file, only on success; the host areas are never touched. */
/* clang-format off */
typedef struct FltFileInfo {  /* no address: one layout on every host, 0x4C bytes */
    int32_t format;             /* 0x00 FLT_FORMAT_... */
    uint8_t hostArea0[16];
    int32_t width;              /* 0x14 */
    int32_t height;             /* 0x18 */
    int32_t bitsPerPixel;       /* 0x1C 1, 8 or 24: the depth that fltLoad delivers */
    uint8_t hostArea1[4];
    int32_t imageSize;          /* 0x24 bytes in memory, rows padded to 32 bits */
    char infoText[20];          /* 0x28 never written for PNM */
    int32_t orientation;        /* 0x3C 0: top-down */
    int32_t colorOrder;         /* 0x40 0: red, green, blue */
    int32_t pageNumber;         /* 0x44 1 */
    int32_t totalPages;         /* 0x48 1 */
} FltFileInfo;

/* fltInfo's request: describe a file that the host has opened through the kernel. The host fills
 * fileHandle, fileInfo and pageNumber; the module writes *fileInfo and pageNumber. The offsets of
 * this record and the next two are a 32-bit host's, then a 64-bit host's. */
typedef struct FltInfoRequest {
    uint8_t hostArea0[4];
    int32_t fileHandle;         /* 0x04 0x04 */
    FltFileInfo *fileInfo;      /* 0x08 0x08 */
    uint8_t hostArea1[20];
    int32_t pageNumber;         /* 0x20 0x24 in: page asked for; out: page described */
} FltInfoRequest;               /* 0x24 0x28 bytes */

/* fltLoad's request. The host fills every named field; the module only reads them. pageNumber
 * is ignored: a PNM file has one page. */
typedef struct FltLoadRequest {
    const char *fileName;       /* 0x00 0x00 */
    FltBitmap *bitmap;          /* 0x04 0x08 */
    FltRowCallback rowCallback; /* 0x08 0x10 */
    uintptr_t userData;         /* 0x0C 0x18 last argument of the callback */
    uint8_t hostArea0[20];
    int32_t pageNumber;         /* 0x24 0x34 */
    uint8_t hostArea1[52];
    uintptr_t hostContext;      /* 0x5C 0x70 first argument of the callback */
} FltLoadRequest;               /* 0x60 0x78 bytes */

/* fltSave's request, byte-packed as the host lays it out: the callbacks sit at odd offsets.
 * The host fills every named field and leaves its own area as it likes; the module reads them and
 * writes only flags. The module passes the address of flags to two callbacks, so a request must
 * be a whole object (not a field of another packed record), where flags keeps its 4-byte
 * boundary. */
#pragma pack(push, 1)
typedef struct FltSaveRequest {
    const char *fileName;       /* 0x000 0x000 */
    FltBitmap *bitmap;          /* 0x004 0x008 */
    int32_t bitsPerPixel;       /* 0x008 0x010 depth of the file's pixels: 1, 8 or 24 */
    int32_t format;             /* 0x00C 0x014 FLT_FORMAT_... */
    int32_t flags;              /* 0x010 0x018 the host's conversion flags; the module adds none */
    uintptr_t userA;            /* 0x014 0x01C passed to the prepare and rows callbacks */
    uintptr_t userB;            /* 0x018 0x024 passed to the prepare and rows callbacks */
    uint8_t hostArea[1666];
    FltSavePrepareCallback prepareCallback; /* 0x69E 0x6AE */
    FltSaveReleaseCallback releaseCallback; /* 0x6A2 0x6B6 */
    FltSaveRowsCallback rowsCallback;       /* 0x6A6 0x6BE */
} FltSaveRequest;                           /* 0x6AA 0x6C6 bytes */
#pragma pack(pop)
/* clang-format on */

/* Describes the file open on request->fileHandle: seeks it to the start and reads its header.
 * On success writes *request->fileInfo (format, size, depth, bytes in memory, page 1 of 1) and
 * sets request->pageNumber to 1; on failure writes neither. The file stays open, the host's,
 * positioned after the header bytes read. Returns FLT_SUCCESS, FLT_ERR_FILE_READ (fewer than two
 * bytes, or a failed read), FLT_ERR_FILE_FORMAT (no PNM magic) or FLT_ERR_BAD_HEADER (a malformed
 * header, width 0 with rows, or numbers too large for 32-bit words). */
FLT_API int32_t FLT_CALL fltInfo(FltInfoRequest *request);

/* Opens request->fileName through the kernel, decodes it and hands its rows to
 * request->rowCallback; closes the file. The host sizes its bitmap from fltInfo: the module never
 * writes the bitmap's width, height or colors, nor any pixel. Once the header is read it stores a
 * kernel palette in bitmap->palette (two entries, black and white, for P1 and P4; maxval + 1 gray
 * levels, or 256 for 16-bit files, for P2 and P5; 0 for P3 and P6), then orientation 0 and
 * colorOrder 0 before the first row. That palette is the host's from then on, also when the load
 * fails later, and so are the rows already delivered. A file too short for even its first row
 * (a binary row's bytes, a character for each P1 pixel, a digit and a separator for each plain
 * sample), as the kernel's seek to its end tells, fails with FLT_ERR_FILE_FORMAT before any
 * buffer is allocated; a file that holds rows gets buffers of no more than them, however many
 * its header claims. Where that seek fails, the buffers follow the header. Returns FLT_SUCCESS,
 * FLT_ERR_NO_FILE_NAME, FLT_ERR_FILE_OPEN, FLT_ERR_FILE_FORMAT (any failure of the header,
 * palette or rows), FLT_ERR_NO_MEMORY, or the callback's failure value. */
FLT_API int32_t FLT_CALL fltLoad(FltLoadRequest *request);

/* Writes request->bitmap as request->fileName in request->format, whose depth
 * request->bitsPerPixel must be (1 for P1 and P4, 8 for P2 and P5, 24 for P3 and P6). In order:
 * checks the request, before any callback or file (FLT_ERR_NO_FILE_NAME; FLT_ERR_BITS_PER_PIXEL
 * for a format that is unknown or does not fit the depth, and for a bitmap of negative size, of
 * width 0 with rows, or too large for 32-bit words); for P2 and P5 reads the bitmap's palette (its
 * first colors entries, at most 256) through kernelGetBitmapColors, whose largest colour byte (at
 * least 1) is the maxval of the first header; calls the prepare callback; creates or truncates the
 * file; writes the header (P3 and P6 with rows: maxval 000 for now), then each row that the rows
 * callback delivers; after the last row rewrites the header where the maxval must change: P3 and
 * P6 get their largest sample, P2 and P5 their largest sample where it lies above the palette's
 * (at least 1); closes the file; calls the release callback. Returns FLT_SUCCESS, the statuses
 * above, FLT_ERR_NO_MEMORY (no line buffer, or a first header that cannot be written),
 * FLT_ERR_FILE_OPEN, FLT_ERR_FILE_WRITE (a row, or the rewritten header), or a callback's or
 * kernelGetBitmapColors' failure value unchanged. A save that fails after creating its file leaves
 * the partial file in place (a colour file then says maxval 000, which readers refuse): a host
 * that must not leave one behind saves to a temporary name and renames it on success.
 * The module does not look at kernelCloseFile's result, so a kernel that holds written bytes back
 * until the close can lose them unseen: the stand-in kernel keeps such a loss for the thread, and
 * a host asks kernelTakeDeferredWriteError after each fltSave and takes a loss after FLT_SUCCESS
 * as FLT_ERR_FILE_WRITE, before it renames anything. A host whose own kernel buffers its writes
 * must do the same through that kernel. */
FLT_API int32_t FLT_CALL fltSave(FltSaveRequest *request);

/* The module's load entry: does nothing and reports success (1) for every reason. */
FLT_API int32_t FLT_DLLMAIN_CALL DllMain(void *module, uint32_t reason, void *reserved);

/* The host's offsets are those of a 32-bit host; a 64-bit host widens the addresses and the
 * host's own values in place. The 32-bit Windows build is the real proof: Win32 puts an 8-byte
 * field that follows a 4-byte one at 8, where Linux i386 puts it at 4, so -m32 alone would miss
 * such a change. The tests also compile these headers for MSVC's layout rules, 32 and 64-bit. */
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
FLT_LAYOUT_ASSERT(sizeof(FltFileInfo) == 0x4C, "FltFileInfo size");

#if UINTPTR_MAX == 0xFFFFFFFFu
FLT_LAYOUT_ASSERT(offsetof(FltInfoRequest, fileHandle) == 0x04, "FltInfoRequest.fileHandle");
FLT_LAYOUT_ASSERT(offsetof(FltInfoRequest, fileInfo) == 0x08, "FltInfoRequest.fileInfo");
FLT_LAYOUT_ASSERT(offsetof(FltInfoRequest, pageNumber) == 0x20, "FltInfoRequest.pageNumber");
FLT_LAYOUT_ASSERT(sizeof(FltInfoRequest) == 0x24, "FltInfoRequest size");

FLT_LAYOUT_ASSERT(offsetof(FltLoadRequest, fileName) == 0x00, "FltLoadRequest.fileName");
FLT_LAYOUT_ASSERT(offsetof(FltLoadRequest, bitmap) == 0x04, "FltLoadRequest.bitmap");
FLT_LAYOUT_ASSERT(offsetof(FltLoadRequest, rowCallback) == 0x08, "FltLoadRequest.rowCallback");
FLT_LAYOUT_ASSERT(offsetof(FltLoadRequest, userData) == 0x0C, "FltLoadRequest.userData");
FLT_LAYOUT_ASSERT(offsetof(FltLoadRequest, pageNumber) == 0x24, "FltLoadRequest.pageNumber");
FLT_LAYOUT_ASSERT(offsetof(FltLoadRequest, hostContext) == 0x5C, "FltLoadRequest.hostContext");
FLT_LAYOUT_ASSERT(sizeof(FltLoadRequest) == 0x60, "FltLoadRequest size");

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
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
FLT_LAYOUT_ASSERT(offsetof(FltInfoRequest, fileHandle) == 0x04, "FltInfoRequest.fileHandle");
FLT_LAYOUT_ASSERT(offsetof(FltInfoRequest, fileInfo) == 0x08, "FltInfoRequest.fileInfo");
FLT_LAYOUT_ASSERT(offsetof(FltInfoRequest, pageNumber) == 0x24, "FltInfoRequest.pageNumber");
FLT_LAYOUT_ASSERT(sizeof(FltInfoRequest) == 0x28, "FltInfoRequest size");

FLT_LAYOUT_ASSERT(offsetof(FltLoadRequest, fileName) == 0x00, "FltLoadRequest.fileName");
FLT_LAYOUT_ASSERT(offsetof(FltLoadRequest, bitmap) == 0x08, "FltLoadRequest.bitmap");
FLT_LAYOUT_ASSERT(offsetof(FltLoadRequest, rowCallback) == 0x10, "FltLoadRequest.rowCallback");
FLT_LAYOUT_ASSERT(offsetof(FltLoadRequest, userData) == 0x18, "FltLoadRequest.userData");
FLT_LAYOUT_ASSERT(offsetof(FltLoadRequest, pageNumber) == 0x34, "FltLoadRequest.pageNumber");
FLT_LAYOUT_ASSERT(offsetof(FltLoadRequest, hostContext) == 0x70, "FltLoadRequest.hostContext");
FLT_LAYOUT_ASSERT(sizeof(FltLoadRequest) == 0x78, "FltLoadRequest size");

FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, fileName) == 0x000, "FltSaveRequest.fileName");
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, bitmap) == 0x008, "FltSaveRequest.bitmap");
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, bitsPerPixel) == 0x010, "FltSaveRequest.bitsPerPixel");
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, format) == 0x014, "FltSaveRequest.format");
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, flags) == 0x018, "FltSaveRequest.flags");
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, userA) == 0x01C, "FltSaveRequest.userA");
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, userB) == 0x024, "FltSaveRequest.userB");
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, prepareCallback) == 0x6AE,
                  "FltSaveRequest.prepareCallback");
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, releaseCallback) == 0x6B6,
                  "FltSaveRequest.releaseCallback");
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, rowsCallback) == 0x6BE, "FltSaveRequest.rowsCallback");
FLT_LAYOUT_ASSERT(sizeof(FltSaveRequest) == 0x6C6, "FltSaveRequest size");
#endif

/* The host's flags word is passed by address; it must stay on a 4-byte boundary in both layouts. */
FLT_LAYOUT_ASSERT(offsetof(FltSaveRequest, flags) % 4 == 0, "FltSaveRequest.flags alignment");

#ifdef __cplusplus
}
#endif

#endif
