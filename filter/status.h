/* pnmfilter: the name and the meaning in words of every status the module returns, for a host's
 * messages. Header-only, usable from C and C++; the module itself does not need it. */
#ifndef PNMFILTER_FILTER_STATUS_H
#define PNMFILTER_FILTER_STATUS_H

#include <stddef.h>
#include <stdint.h>

#include "filter/filter.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FltStatusText {
    int32_t status;
    const char *name;    /* the macro's name, e.g. "FLT_ERR_BAD_HEADER" */
    const char *meaning; /* every cause that returns it, in one line */
} FltStatusText;

/* The entry for status, or NULL for a value that is not one of the module's statuses (a host
 * callback's own failure value passes through the module unchanged). */
static inline const FltStatusText *fltStatusText(int32_t status) {
    static const FltStatusText statuses[] = {
        {FLT_SUCCESS, "FLT_SUCCESS", "the call succeeded"},
        {FLT_ERR_NO_MEMORY, "FLT_ERR_NO_MEMORY",
         "the kernel had no memory for a buffer, or a save could not write its first header "
         "(a full disk, a failed seek or write) or read its bitmap's palette"},
        {FLT_ERR_FILE_WRITE, "FLT_ERR_FILE_WRITE",
         "a row, or a colour file's final header, could not be written (a full disk, a failed "
         "seek or write)"},
        {FLT_ERR_FILE_READ, "FLT_ERR_FILE_READ",
         "the file holds fewer than two bytes (empty, a directory, or no open file behind the "
         "handle), or a read failed in its header"},
        {FLT_ERR_NO_FILE_NAME, "FLT_ERR_NO_FILE_NAME", "the request holds no file name"},
        {FLT_ERR_FILE_FORMAT, "FLT_ERR_FILE_FORMAT",
         "not a PNM file; on loading also a header that is missing, malformed, too large or "
         "unreadable, and a row that is cut short, unreadable or holds a byte that is no sample"},
        {FLT_ERR_FILE_OPEN, "FLT_ERR_FILE_OPEN",
         "the file could not be opened for loading, or created for saving"},
        {FLT_ERR_BAD_HEADER, "FLT_ERR_BAD_HEADER",
         "a malformed header (a byte that may not stand in it, or width 0 with rows), or a "
         "header or numbers too large for the host's 32-bit words"},
        {FLT_ERR_BITS_PER_PIXEL, "FLT_ERR_BITS_PER_PIXEL",
         "a save whose format is unknown or does not fit its depth, or whose bitmap has a "
         "negative size, width 0 with rows, or sizes too large for the host's 32-bit words"},
    };
    size_t i;
    for (i = 0; i < sizeof statuses / sizeof statuses[0]; ++i) {
        if (statuses[i].status == status) return &statuses[i];
    }
    return NULL;
}

#ifdef __cplusplus
}
#endif

#endif
