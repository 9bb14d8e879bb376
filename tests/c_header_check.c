/* A host written in C includes the public headers as they are. */
#include "filter/filter.h"
#include "filter/status.h"
#include "host/bitmap.h"
#include "host/kernel.h"

/* Rows in memory are padded to 32 bits. */
_Static_assert(FLT_ROW_BYTES(5, 24) == 16, "5 colour pixels");
_Static_assert(FLT_ROW_BYTES(5, 1) == 4, "5 bilevel pixels");
_Static_assert(FLT_ROW_BYTES(33, 1) == 8, "33 bilevel pixels");
_Static_assert(FLT_ROW_BYTES(0, 8) == 0, "an empty row");
_Static_assert(FLT_ROW_BYTES(2147483647, 1) == 268435456, "the widest bilevel row");
_Static_assert(FLT_ROW_BYTES(500000000, 24) == 1500000000, "a colour row of more than 2^32 bits");
/* The true size, which a host checks before it takes memory: exact for any two 32-bit values. */
_Static_assert(FLT_ROW_BYTES_WIDE(5, 24) == 16, "5 colour pixels, wide");
_Static_assert(FLT_ROW_BYTES_WIDE(2147483647, 24) == INT64_C(6442450944), "the widest colour row");
_Static_assert(FLT_ROW_BYTES_WIDE(0xFFFFFFFF, 0xFFFFFFFF) == INT64_C(2305843008139952132),
               "the largest product of two 32-bit values");

/* The variants' table, as a C host expands it. */
#define HOST_VARIANT(format, magic, family, plain, bitsPerPixel) {format, magic, bitsPerPixel},
typedef struct HostVariant {
    int32_t format;
    const char *magic;
    int32_t bitsPerPixel;
} HostVariant;
static const HostVariant hostVariants[] = {FLT_VARIANTS(HOST_VARIANT)};
_Static_assert(sizeof hostVariants / sizeof hostVariants[0] == 6, "six variants");

int32_t hostCallsTheModule(FltInfoRequest *request);
const char *hostNamesTheStatus(int32_t status);
const char *hostNamesTheVariant(int32_t format);

int32_t hostCallsTheModule(FltInfoRequest *request) {
    return fltInfo(request) == FLT_SUCCESS ? FLT_SUCCESS : FLT_ERR_FILE_FORMAT;
}

const char *hostNamesTheStatus(int32_t status) {
    const FltStatusText *entry = fltStatusText(status);
    return entry != NULL ? entry->name : "unknown";
}

const char *hostNamesTheVariant(int32_t format) {
    for (size_t i = 0; i < sizeof hostVariants / sizeof hostVariants[0]; ++i) {
        if (hostVariants[i].format == format) return hostVariants[i].magic;
    }
    return "unknown";
}
