// A failure as gdk-pixbuf's callers expect it: a GError in GDK_PIXBUF_ERROR whose message names
// the status and says what is wrong, as pnmhost says it.
#ifndef PIXBUF_LOADER_STATUS_ERROR_H
#define PIXBUF_LOADER_STATUS_ERROR_H

#include <glib.h>

#include <cstdint>

namespace pixbuf_loader {

// The loader's own failures, returned from its callbacks through the module; none is a status
// of the module's.
constexpr int32_t kFileChanged = 0x7001;
constexpr int32_t kConversionMemory = 0x7002;

// Where a status came from: describing a file, whose format failure means that it is no PNM
// file, loading it, or saving.
enum class Step {
    kDescribe,
    kLoad,
    kSave
};

// Sets *error from status, with the kernel's reason for its last failure where it had one.
void setStatusError(GError **error, int32_t status, Step step);

}  // namespace pixbuf_loader

#endif
