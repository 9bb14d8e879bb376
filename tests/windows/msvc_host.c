/* A host built the way an MSVC developer builds one from the ZIP: compiled for the MSVC target
 * against the ZIP's headers and linked with its imgkernel.lib and pnmfilter.lib, with no C
 * runtime (kernel32 alone, so that nothing but the ZIP's and Windows' own libraries goes into the
 * link). It takes copy_host's arguments, IN OUT P1-P6: it describes IN through the kernel and the
 * module, loads it into kernel memory and saves it as OUT in the variant asked for, calling the
 * module's entry points, DllMain too, through the import library. Paths are taken in the ANSI code
 * page. Exit status: 0 done, 1 a call failed, 2 a usage error. */
#include <stddef.h>

#include "filter/filter.h"
#include "host/kernel.h"

/* kernel32's calls, as the Windows headers declare them. */
#define STD_ERROR_HANDLE ((uint32_t)-12)
#define DLL_THREAD_ATTACH 2
__declspec(dllimport) char *__stdcall GetCommandLineA(void);
__declspec(dllimport) void *__stdcall GetStdHandle(uint32_t which);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *buffer, uint32_t count,
                                              uint32_t *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(uint32_t code);

/* The compiler calls these for copies and zeroed records; a program without a C runtime brings
 * its own. */
void *memset(void *block, int byte, size_t count) {
    unsigned char *bytes = block;
    while (count-- > 0) *bytes++ = (unsigned char)byte;
    return block;
}

void *memcpy(void *to, const void *from, size_t count) {
    unsigned char *out = to;
    const unsigned char *in = from;
    while (count-- > 0) *out++ = *in++;
    return to;
}

static void writeError(const char *text) {
    uint32_t length = 0, written;
    while (text[length] != '\0') length++;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, length, &written, NULL);
}

/* One line on stderr naming the call that failed and its status; the status of a failure. */
static int fail(const char *call, int32_t status) {
    char digits[16];
    int at = (int)sizeof digits;
    uint32_t magnitude = status < 0 ? 0u - (uint32_t)status : (uint32_t)status;
    digits[--at] = '\0';
    digits[--at] = '\n';
    do {
        digits[--at] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (status < 0) digits[--at] = '-';
    writeError("msvc_host: ");
    writeError(call);
    writeError(" failed: ");
    writeError(digits + at);
    return 1;
}

/* Splits the command line in place into at most capacity words, as a quoted word may hold
 * spaces; the number of words. */
static int splitWords(char *line, char **words, int capacity) {
    int count = 0;
    while (*line != '\0') {
        int quoted = 0;
        char *out = line;
        while (*line == ' ' || *line == '\t') line++;
        if (*line == '\0') break;
        if (count == capacity) return capacity + 1;
        words[count++] = out = line;
        for (; *line != '\0' && (quoted || (*line != ' ' && *line != '\t')); line++) {
            if (*line == '"')
                quoted = !quoted;
            else
                *out++ = *line;
        }
        if (*line != '\0') line++;
        *out = '\0';
    }
    return count;
}

typedef struct Image {
    FltBitmap bitmap;
    int32_t rowBytes;
    uint8_t *pixels;
} Image;

static int32_t FLT_CALL storeStrip(uintptr_t hostContext, FltBitmap *bitmap, uint8_t *strip,
                                   int32_t flags, int32_t firstRow, int32_t rowCount,
                                   uintptr_t userData) {
    Image *image = (Image *)hostContext;
    (void)bitmap;
    (void)flags;
    (void)userData;
    memcpy(image->pixels + (size_t)image->rowBytes * (size_t)firstRow, strip,
           (size_t)image->rowBytes * (size_t)rowCount);
    return FLT_SUCCESS;
}

static int32_t FLT_CALL prepareRows(FltBitmap *bitmap, uintptr_t *convHandle, int32_t bitsPerPixel,
                                    int32_t *flags, uint8_t **stripBuffer, int32_t stripRows,
                                    uintptr_t userA, uintptr_t userB, FltPaletteHandle *palette) {
    const Image *image = (const Image *)userA;
    (void)bitmap;
    (void)bitsPerPixel;
    (void)flags;
    (void)userB;
    (void)palette;
    *stripBuffer = kernelAlloc((uint32_t)image->rowBytes * (uint32_t)stripRows);
    *convHandle = userA;
    return *stripBuffer != NULL ? FLT_SUCCESS : FLT_ERR_NO_MEMORY;
}

static int32_t FLT_CALL fillRows(FltBitmap *bitmap, uintptr_t convHandle, uint8_t *stripBuffer,
                                 int32_t bitmapRow, int32_t rowCount, int32_t flags,
                                 uintptr_t userA, uintptr_t userB, FltPaletteHandle palette) {
    const Image *image = (const Image *)convHandle;
    (void)bitmap;
    (void)flags;
    (void)userA;
    (void)userB;
    (void)palette;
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

static int32_t describe(const char *path, FltFileInfo *info) {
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

static int32_t load(const char *path, Image *image) {
    FltLoadRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = path;
    request.bitmap = &image->bitmap;
    request.rowCallback = storeStrip;
    request.hostContext = (uintptr_t)image;
    return fltLoad(&request);
}

static int32_t save(const char *path, Image *image, int32_t bitsPerPixel, int32_t format) {
    FltSaveRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = path;
    request.bitmap = &image->bitmap;
    request.bitsPerPixel = bitsPerPixel;
    request.format = format;
    request.userA = (uintptr_t)image;
    request.prepareCallback = prepareRows;
    request.rowsCallback = fillRows;
    request.releaseCallback = releaseRows;
    return fltSave(&request);
}

int main(void) {
    static const int32_t formats[] = {FLT_FORMAT_PBM_ASCII,  FLT_FORMAT_PGM_ASCII,
                                      FLT_FORMAT_PPM_ASCII,  FLT_FORMAT_PBM_BINARY,
                                      FLT_FORMAT_PGM_BINARY, FLT_FORMAT_PPM_BINARY};
    char *words[4];
    FltFileInfo info;
    Image image;
    const char *call;
    int32_t status;
    if (splitWords(GetCommandLineA(), words, 4) != 4 || words[3][0] != 'P' || words[3][1] < '1' ||
        words[3][1] > '6' || words[3][2] != '\0') {
        writeError("usage: msvc_host IN OUT P1-P6\n");
        return 2;
    }
    /* DllMain as the loader calls it when a thread starts, which the module takes at any time:
     * the call reaches the DLL only if the import library's name for it, decorated as a compiler
     * emits a stdcall call on 32-bit, leads to the plain name the DLL exports (Wine binds a name
     * it does not find to a stub that fails when called). */
    if (DllMain(NULL, DLL_THREAD_ATTACH, NULL) != 1) return fail("DllMain", 0);
    memset(&info, 0, sizeof info);
    status = describe(words[1], &info);
    if (status != FLT_SUCCESS) return fail("fltInfo", status);

    memset(&image, 0, sizeof image);
    image.bitmap.width = info.width;
    image.bitmap.height = info.height;
    image.rowBytes = FLT_ROW_BYTES(info.width, info.bitsPerPixel);
    image.pixels = kernelAlloc((uint32_t)info.imageSize);
    if (image.pixels == NULL) return fail("kernelAlloc", FLT_ERR_NO_MEMORY);
    call = "fltLoad";
    status = load(words[1], &image);
    if (status == FLT_SUCCESS) {
        if (image.bitmap.palette != 0)
            image.bitmap.colors = kernelPaletteSize(image.bitmap.palette);
        call = "fltSave";
        status = save(words[2], &image, info.bitsPerPixel, formats[words[3][1] - '1']);
    }
    if (image.bitmap.palette != 0) kernelReleasePalette(image.bitmap.palette);
    kernelFree(image.pixels);
    return status == FLT_SUCCESS ? 0 : fail(call, status);
}

/* What a C runtime's start would do around main. */
void mainCRTStartup(void) { ExitProcess((uint32_t)main()); }
