/*
 * Turns a status into a GError in two independent steps: codeOf picks the code that callers can
 * test, and wordsOf the text that people read. setStatusError joins them and adds the kernel's
 * reason.
 */
#include "tools/pixbuf_loader/status_error.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "filter/status.h"
#include "host/kernel.h"

namespace pixbuf_loader {
namespace {

GdkPixbufError codeOf(int32_t status, Step step) {
    switch (status) {
    case FLT_ERR_NO_MEMORY:
    case kConversionMemory: return GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
    case FLT_ERR_FILE_FORMAT:
        // The same status means another thing later: once a file was described as PNM, a format
        // failure says that its contents are damaged.
        return step == Step::kDescribe ? GDK_PIXBUF_ERROR_UNKNOWN_TYPE
                                       : GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    case FLT_ERR_FILE_READ:
    case FLT_ERR_BAD_HEADER:
    case kFileChanged: return GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    default: return GDK_PIXBUF_ERROR_FAILED;
    }
}

std::string wordsOf(int32_t status) {
    // The loader's own two codes are worded here, before the module's table is asked.
    if (status == kFileChanged) {
        return "the file is not the one described: it changed while it was read";
    }
    if (status == kConversionMemory) return "no memory for a row of the conversion";
    const FltStatusText *text = fltStatusText(status);
    if (text == nullptr)
        return "status " + std::to_string(status) + ", which the module does not name";
    return std::string(text->name) + " (" + std::to_string(status) + "): " + text->meaning;
}

}  // namespace

void setStatusError(GError **error, int32_t status, Step step) {
    std::string message = wordsOf(status);
    // Read at this point, so another kernel operation between the failure and this call could
    // change the reason.
    const char *reason = kernelLastErrorText();
    if (reason != nullptr && *reason != '\0') message += std::string(": ") + reason;
    g_set_error_literal(error, GDK_PIXBUF_ERROR, codeOf(status, step), message.c_str());
}

}  // namespace pixbuf_loader
