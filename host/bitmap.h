/* The host's bitmap descriptor. The host owns it; the module writes the palette, row order and
 * colour order on load and reads the size, palette count and row order on save. Pixels never
 * pass through it: they travel through the callbacks of filter/filter.h. */
#ifndef PNMFILTER_HOST_BITMAP_H
#define PNMFILTER_HOST_BITMAP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A palette object of the imaging kernel; 0 is never a palette. */
typedef uint32_t FltPaletteHandle;

/* Row order values of FltBitmap.orientation. */
#define FLT_ORIENTATION_TOP_DOWN 0
#define FLT_ORIENTATION_BOTTOM_UP 2

/* The byte offsets are the host's 32-bit layout; the host areas are the host's own fields and
 * keep their sizes on every platform. */
/* clang-format off */
typedef struct FltBitmap {
    uint8_t hostArea0[8];
    int32_t width;              /* 0x08 pixels per row */
    int32_t height;             /* 0x0C rows */
    uint8_t hostArea1[20];
    int32_t colors;             /* 0x24 entries of the palette */
    FltPaletteHandle palette;   /* 0x28 0 for none */
    int32_t orientation;        /* 0x2C 2: bottom-up, anything else: top-down */
    int32_t colorOrder;         /* 0x30 0: 24-bit pixels are red, green, blue */
    uint8_t hostArea2[12];
} FltBitmap;
/* clang-format on */

#ifdef __cplusplus
#define FLT_LAYOUT_ASSERT(cond, what) static_assert(cond, what)
#else
#define FLT_LAYOUT_ASSERT(cond, what) _Static_assert(cond, what)
#endif

/* The bitmap holds no address, so its layout is the same on 32-bit and 64-bit hosts. */
FLT_LAYOUT_ASSERT(offsetof(FltBitmap, width) == 0x08, "FltBitmap.width");
FLT_LAYOUT_ASSERT(offsetof(FltBitmap, height) == 0x0C, "FltBitmap.height");
FLT_LAYOUT_ASSERT(offsetof(FltBitmap, colors) == 0x24, "FltBitmap.colors");
FLT_LAYOUT_ASSERT(offsetof(FltBitmap, palette) == 0x28, "FltBitmap.palette");
FLT_LAYOUT_ASSERT(offsetof(FltBitmap, orientation) == 0x2C, "FltBitmap.orientation");
FLT_LAYOUT_ASSERT(offsetof(FltBitmap, colorOrder) == 0x30, "FltBitmap.colorOrder");
FLT_LAYOUT_ASSERT(sizeof(FltBitmap) == 0x40, "FltBitmap size");

#ifdef __cplusplus
}
#endif

#endif
