/* The public headers under MSVC's rules: clang compiles this for the MSVC targets, as C and as
 * C++, so the headers' layout asserts hold for hosts built with that compiler. Built for 32 bits
 * with stdcall as the default (/Gz), a host's callback declared with FLT_CALL must still convert
 * to the header's callback types, and the entry points keep the C convention. */
#include "filter/filter.h"
#include "filter/status.h"
#include "host/bitmap.h"
#include "host/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

static int32_t FLT_CALL hostRows(uintptr_t hostContext, FltBitmap *bitmap, uint8_t *strip,
                                 int32_t flags, int32_t firstRow, int32_t rowCount,
                                 uintptr_t userData) {
    (void)hostContext;
    (void)bitmap;
    (void)strip;
    (void)flags;
    (void)firstRow;
    (void)userData;
    return rowCount >= 0 ? FLT_SUCCESS : FLT_ERR_FILE_FORMAT;
}

typedef int32_t(FLT_CALL *HostLoadEntry)(FltLoadRequest *);

/* The row size is a constant expression under these rules too, exact in 64 bits; the variants'
 * table expands into a host's own. */
FLT_LAYOUT_ASSERT(FLT_ROW_BYTES_WIDE(2147483647, 24) == INT64_C(6442450944), "widest colour row");
FLT_LAYOUT_ASSERT(FLT_ROW_BYTES(500000000, 24) == 1500000000, "a row of more than 2^32 bits");
#define HOST_DEPTH(format, magic, family, plain, bitsPerPixel) bitsPerPixel,
int32_t hostDepthOfP5(void);
int32_t hostDepthOfP5(void) {
    static const int32_t depths[] = {FLT_VARIANTS(HOST_DEPTH)};
    return depths[4];
}

int32_t hostLoads(FltLoadRequest *request);

int32_t hostLoads(FltLoadRequest *request) {
    HostLoadEntry entry = fltLoad;
    request->rowCallback = hostRows;
    return entry(request);
}

/* Spelt out: under /Gz the entry points and the callback types are still cdecl. */
#if defined(_M_IX86)
typedef int32_t(__cdecl *CdeclInfoEntry)(FltInfoRequest *);
typedef int32_t(__cdecl *CdeclSaveEntry)(FltSaveRequest *);
typedef int32_t(__cdecl *CdeclRows)(FltBitmap *, uintptr_t, uint8_t *, int32_t, int32_t, int32_t,
                                    uintptr_t, uintptr_t, FltPaletteHandle);
typedef void(__cdecl *CdeclRelease)(FltPaletteHandle);

void hostChecksConventions(FltSaveRequest *request);

void hostChecksConventions(FltSaveRequest *request) {
    CdeclInfoEntry info = fltInfo;
    CdeclSaveEntry save = fltSave;
    CdeclRows rows = request->rowsCallback;
    CdeclRelease release = kernelReleasePalette;
    (void)info;
    (void)save;
    (void)rows;
    (void)release;
}
#endif

#ifdef __cplusplus
}
#endif
