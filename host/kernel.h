/* The imaging kernel: every file, every block of memory and every palette the module uses comes
 * from here. libimgkernel.so is our stand-in; a host may put its own kernel library in its place.
 */
#ifndef PNMFILTER_HOST_KERNEL_H
#define PNMFILTER_HOST_KERNEL_H

#include <stdint.h>

#include "host/bitmap.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(PNMFILTER_KERNEL_EXPORTS)
#define KERNEL_API __declspec(dllexport)
#elif defined(_WIN32)
#define KERNEL_API
#elif defined(__GNUC__)
#define KERNEL_API __attribute__((visibility("default")))
#else
#define KERNEL_API
#endif

/* The module calls the kernel with the C calling convention, so a kernel or a host built with
 * another default (MSVC /Gz, gcc -mrtd) must keep it for these calls; 32-bit Windows is where a
 * compiler has a choice. */
#if defined(_WIN32) && !defined(_WIN64)
#define KERNEL_CALL __cdecl
#else
#define KERNEL_CALL
#endif

/* kernelOpenFile flag bits. */
#define KERNEL_OPEN_READ_WRITE 0x0002
#define KERNEL_OPEN_CREATE 0x0100
#define KERNEL_OPEN_TRUNCATE 0x0200
#define KERNEL_OPEN_BINARY 0x8000

/* kernelOpenFile permission bits, for a file that the call creates. */
#define KERNEL_PERMISSION_WRITABLE 0x0080
#define KERNEL_PERMISSION_READABLE 0x0100

/* kernelSeekFile origins: the start of the file, the current position, the end. */
#define KERNEL_SEEK_START 0
#define KERNEL_SEEK_CURRENT 1
#define KERNEL_SEEK_END 2

/* A palette holds at most this many entries. */
#define KERNEL_MAX_PALETTE_ENTRIES 256

/* One palette entry: three colour bytes and one more. */
typedef struct KernelColor {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t extra;
} KernelColor;

/* Files are 32-bit handles, negative on failure. */
KERNEL_API int32_t KERNEL_CALL kernelOpenFile(const char *path, int32_t flags, int32_t permission);
/* Writes out the bytes the file's buffer holds, then releases the handle: 1 when both went well,
 * negative otherwise. A file that lost written bytes, here or before, is kept as the closing
 * thread's deferred write error (kernelTakeDeferredWriteError). */
KERNEL_API int32_t KERNEL_CALL kernelCloseFile(int32_t file);
/* Returns the bytes read; 0 or less when nothing could be read. */
KERNEL_API int32_t KERNEL_CALL kernelReadFile(int32_t file, void *buffer, int32_t count);
/* Returns the bytes written; anything but count is a failure. The stand-in gathers writes smaller
 * than 256 KiB in the file's buffer, which goes to the file when it is full, and before a read, a
 * seek or the close of that file; larger writes go straight to it. Once bytes fail to reach the
 * file, every later write on it returns 0. */
KERNEL_API int32_t KERNEL_CALL kernelWriteFile(int32_t file, const void *buffer, int32_t count);
/* Returns the new position, negative on failure. */
KERNEL_API int32_t KERNEL_CALL kernelSeekFile(int32_t file, int32_t offset, int32_t origin);

/* A block of size bytes, null when there is no memory. Its contents are undefined. */
KERNEL_API void *KERNEL_CALL kernelAlloc(uint32_t size);
KERNEL_API void KERNEL_CALL kernelFree(void *block);

/* A palette made of the first count entries; 0 when it cannot be made. */
KERNEL_API FltPaletteHandle KERNEL_CALL kernelCreatePalette(const KernelColor *entries,
                                                            int32_t count);
/* Fills count entries of the palette that bitmap->palette names, from entry first; 1 on success. */
KERNEL_API int32_t KERNEL_CALL kernelGetBitmapColors(const FltBitmap *bitmap, int32_t first,
                                                     int32_t count, KernelColor *entries);

/* Host side: the entries of a palette (returns how many were copied, negative when the handle
 * names no palette) and its release. */
KERNEL_API int32_t KERNEL_CALL kernelPaletteSize(FltPaletteHandle palette);
KERNEL_API int32_t KERNEL_CALL kernelReadPalette(FltPaletteHandle palette, int32_t first,
                                                 int32_t count, KernelColor *entries);
KERNEL_API void KERNEL_CALL kernelReleasePalette(FltPaletteHandle palette);

/* Host side: the size that kernelAlloc was asked for when it handed out block; negative for an
 * address that is not the start of a block it handed out, or one freed since. A host checks a
 * strip by it before it reads the strip's rows. */
KERNEL_API int64_t KERNEL_CALL kernelBlockSize(const void *block);

/* Host side: the operating system's reason, in UTF-8, for the calling thread's last kernel call
 * that failed on it ("No such file or directory"); "" when none has since the last clear. The
 * text stays valid until the thread's next call of it. The module's statuses do not change. */
KERNEL_API const char *KERNEL_CALL kernelLastErrorText(void);
KERNEL_API void KERNEL_CALL kernelClearLastError(void);

/* Host side: 1 when a file that the calling thread closed since the last call lost bytes that
 * were written to it, else 0; the call clears it. With 1 the loss's reason becomes the last
 * error. The module does not look at kernelCloseFile's result, and the close writes out the last
 * bytes of a save: a host asks after every fltSave, and takes a 1 after FLT_SUCCESS as a save
 * that failed with FLT_ERR_FILE_WRITE, its file incomplete. */
KERNEL_API int32_t KERNEL_CALL kernelTakeDeferredWriteError(void);

#ifdef __cplusplus
}
#endif

#endif
