/* A small host in C: loads the filter module at run time, describes a PNM file, loads it into
 * memory and saves it again, in the same variant or another one of the same depth.
 *
 * Usage: copy_host IN OUT [1-6]
 * The module is PNMFILTER_MODULE, or else libpnmfilter.so.0 as the dynamic loader finds it, and
 * on Windows pnmfilter.dll beside the program. The kernel (libimgkernel, imgkernel.dll) is linked
 * in: the host opens files and reads palettes through it. It takes file names in UTF-8, so on
 * Windows this host, which hands on its arguments as they come, keeps to ASCII names. The
 * entry points and the callbacks carry FLT_CALL, so the host may be built with any default
 * calling convention. */
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "filter/filter.h"
#include "filter/status.h"
#include "host/kernel.h"

typedef int32_t(FLT_CALL *InfoEntry)(FltInfoRequest *);
typedef int32_t(FLT_CALL *LoadEntry)(FltLoadRequest *);
typedef int32_t(FLT_CALL *SaveEntry)(FltSaveRequest *);

typedef struct Module {
    void *handle;
    InfoEntry info;
    LoadEntry load;
    SaveEntry save;
} Module;

/* The image in memory: the bitmap record and its rows, top-down. */
typedef struct Image {
    FltBitmap bitmap;
    int32_t bitsPerPixel;
    int32_t rowBytes;
    uint8_t *pixels;
} Image;

static int fail(const char *file, int32_t status) {
    const FltStatusText *text = fltStatusText(status);
    if (text != NULL) {
        fprintf(stderr, "copy_host: %s: %s (%d): %s\n", file, text->name, (int)status,
                text->meaning);
    } else {
        fprintf(stderr, "copy_host: %s: status %d\n", file, (int)status);
    }
    return 1;
}

#ifdef _WIN32
/* PATH (UTF-8) made absolute, in a buffer of its own size: paths have no fixed limit. */
static wchar_t *absolutePath(const char *path) {
    wchar_t *given = NULL, *full = NULL;
    int units = MultiByteToWideChar(CP_UTF8, 0, path, -1, NULL, 0);
    DWORD size;
    if (units <= 0 || (given = malloc((size_t)units * sizeof *given)) == NULL) return NULL;
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, given, units) == units &&
        (size = GetFullPathNameW(given, 0, NULL, NULL)) > 0 &&
        (full = malloc(size * sizeof *full)) != NULL &&
        GetFullPathNameW(given, size, full, NULL) >= size) {
        free(full);
        full = NULL;
    }
    free(given);
    return full;
}

/* NAME in the folder of the program, in a buffer that grows until the program's path fits. */
static wchar_t *besideProgram(const wchar_t *name) {
    DWORD size = 256, length = 0;
    wchar_t *full = NULL, *slash;
    for (;;) {
        wchar_t *larger = realloc(full, (size + wcslen(name) + 1) * sizeof *full);
        if (larger == NULL) break;
        full = larger;
        length = GetModuleFileNameW(NULL, full, size);
        if (length == 0 || length < size) break;
        size *= 2;
    }
    slash = full != NULL && length > 0 && length < size ? wcsrchr(full, L'\\') : NULL;
    if (slash == NULL) {
        free(full);
        return NULL;
    }
    wcscpy(slash + 1, name);
    return full;
}

/* The module by its full path, which LOAD_WITH_ALTERED_SEARCH_PATH needs to find imgkernel.dll
 * beside it: PNMFILTER_MODULE made absolute, or pnmfilter.dll in the program's folder. */
static int openLibrary(Module *module, const char *path) {
    wchar_t *full = path != NULL ? absolutePath(path) : besideProgram(L"pnmfilter.dll");
    if (full == NULL) {
        fprintf(stderr, "copy_host: the module's path could not be made (error %lu)\n",
                GetLastError());
        return 0;
    }
    module->handle = LoadLibraryExW(full, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    free(full);
    if (module->handle == NULL) {
        fprintf(stderr, "copy_host: the module did not load (error %lu)\n", GetLastError());
        return 0;
    }
    return 1;
}

/* Through void (*)(void), which converts to any function type without a warning. */
static void (*lookUp(const Module *module, const char *name))(void) {
    return (void (*)(void))GetProcAddress((HMODULE)module->handle, name);
}

static void closeLibrary(const Module *module) { FreeLibrary((HMODULE)module->handle); }
#else
static int openLibrary(Module *module, const char *path) {
    module->handle = dlopen(path != NULL ? path : "libpnmfilter.so.0", RTLD_NOW | RTLD_LOCAL);
    if (module->handle == NULL) {
        fprintf(stderr, "copy_host: %s\n", dlerror());
        return 0;
    }
    return 1;
}

/* POSIX allows the cast from the object pointer that dlsym returns. */
static void (*lookUp(const Module *module, const char *name))(void) {
    void (*entry)(void);
    *(void **)&entry = dlsym(module->handle, name);
    return entry;
}

static void closeLibrary(const Module *module) { dlclose(module->handle); }
#endif

static int openModule(Module *module) {
    if (!openLibrary(module, getenv("PNMFILTER_MODULE"))) return 0;
    module->info = (InfoEntry)lookUp(module, "fltInfo");
    module->load = (LoadEntry)lookUp(module, "fltLoad");
    module->save = (SaveEntry)lookUp(module, "fltSave");
    if (module->info == NULL || module->load == NULL || module->save == NULL) {
        fprintf(stderr, "copy_host: the module lacks an entry point\n");
        closeLibrary(module);
        return 0;
    }
    return 1;
}

/* fltInfo works on a file that the host has opened, and leaves it open. */
static int32_t describe(const Module *module, const char *file, FltFileInfo *info) {
    FltInfoRequest request;
    int32_t status;
    memset(&request, 0, sizeof request);
    request.fileHandle = kernelOpenFile(file, KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READABLE);
    if (request.fileHandle < 0) return FLT_ERR_FILE_OPEN;
    request.fileInfo = info;
    status = module->info(&request);
    kernelCloseFile(request.fileHandle);
    return status;
}

/* The strip is the module's: its rows are copied out before the call returns. */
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

static int32_t load(const Module *module, const char *file, const FltFileInfo *info, Image *image) {
    FltLoadRequest request;
    int32_t status;
    image->bitmap.width = info->width;
    image->bitmap.height = info->height;
    image->bitsPerPixel = info->bitsPerPixel;
    image->rowBytes = FLT_ROW_BYTES(info->width, info->bitsPerPixel);
    /* One byte more, so that an image without rows still gets a block. */
    image->pixels = calloc((size_t)info->imageSize + 1, 1);
    if (image->pixels == NULL) return FLT_ERR_NO_MEMORY;

    memset(&request, 0, sizeof request);
    request.fileName = file;
    request.bitmap = &image->bitmap;
    request.rowCallback = storeStrip;
    request.hostContext = (uintptr_t)image;
    status = module->load(&request);
    /* The palette is the bitmap's now, and a gray save reads its entries. */
    if (image->bitmap.palette != 0) {
        image->bitmap.colors = kernelPaletteSize(image->bitmap.palette);
    }
    return status;
}

/* The rows are already in the file's depth: the strip buffer is the host's and each strip is
 * copied into it. */
static int32_t FLT_CALL prepareRows(FltBitmap *bitmap, uintptr_t *convHandle, int32_t bitsPerPixel,
                                    int32_t *flags, uint8_t **stripBuffer, int32_t stripRows,
                                    uintptr_t userA, uintptr_t userB, FltPaletteHandle *palette) {
    const Image *image = (const Image *)userA;
    (void)bitmap;
    (void)flags;
    (void)userB;
    (void)palette;
    (void)bitsPerPixel; /* the module has checked that it is the image's */
    *stripBuffer = malloc((size_t)image->rowBytes * (size_t)stripRows + 1);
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

/* Called whenever prepareRows was, also when it failed. */
static int32_t FLT_CALL releaseRows(FltBitmap *bitmap, uintptr_t *convHandle, int32_t *flags,
                                    uint8_t **stripBuffer, FltPaletteHandle *palette) {
    (void)bitmap;
    (void)convHandle;
    (void)flags;
    (void)palette;
    free(*stripBuffer);
    *stripBuffer = NULL;
    return FLT_SUCCESS;
}

static int32_t save(const Module *module, const char *file, int32_t format, Image *image) {
    /* A whole object, zeroed: the module reads only the fields it names. */
    FltSaveRequest request;
    int32_t status;
    memset(&request, 0, sizeof request);
    request.fileName = file;
    request.bitmap = &image->bitmap;
    request.bitsPerPixel = image->bitsPerPixel;
    request.format = format;
    request.userA = (uintptr_t)image;
    request.prepareCallback = prepareRows;
    request.rowsCallback = fillRows;
    request.releaseCallback = releaseRows;
    status = module->save(&request);
    /* The kernel writes out the file's last bytes at its close, whose result the module does
     * not look at. */
    if (kernelTakeDeferredWriteError() != 0 && status == FLT_SUCCESS) status = FLT_ERR_FILE_WRITE;
    return status;
}

/* "P1".."P6" or "1".."6" to a format identifier; 0 for anything else. */
static int32_t formatOfVariant(const char *variant) {
    static const int32_t formats[] = {FLT_FORMAT_PBM_ASCII,  FLT_FORMAT_PGM_ASCII,
                                      FLT_FORMAT_PPM_ASCII,  FLT_FORMAT_PBM_BINARY,
                                      FLT_FORMAT_PGM_BINARY, FLT_FORMAT_PPM_BINARY};
    if (variant[0] == 'P') ++variant;
    if (variant[0] < '1' || variant[0] > '6' || variant[1] != '\0') return 0;
    return formats[variant[0] - '1'];
}

int main(int argc, char **argv) {
    Module module;
    FltFileInfo info;
    Image image;
    int32_t format;
    int32_t status;
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: copy_host IN OUT [P1-P6]\n");
        return 2;
    }
    if (!openModule(&module)) return 1;
    memset(&info, 0, sizeof info);
    memset(&image, 0, sizeof image);

    status = describe(&module, argv[1], &info);
    if (status != FLT_SUCCESS) return fail(argv[1], status);
    format = argc == 4 ? formatOfVariant(argv[3]) : info.format;
    if (format == 0) {
        fprintf(stderr, "copy_host: %s: not a variant P1 to P6\n", argv[3]);
        return 2;
    }

    status = load(&module, argv[1], &info, &image);
    if (status != FLT_SUCCESS) {
        fail(argv[1], status);
    } else {
        status = save(&module, argv[2], format, &image);
        if (status != FLT_SUCCESS) fail(argv[2], status);
    }
    /* The palette passed to the host's bitmap on load, also when the load failed. */
    if (image.bitmap.palette != 0) kernelReleasePalette(image.bitmap.palette);
    free(image.pixels);
    closeLibrary(&module);
    if (status != FLT_SUCCESS) return 1;
    printf("%s: %d by %d, %d bits per pixel, saved as %s\n", argv[1], (int)info.width,
           (int)info.height, (int)info.bitsPerPixel, argv[2]);
    return 0;
}
