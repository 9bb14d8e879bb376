// The filter module as the loader uses it: loaded once at run time, by file name, from beside the
// loader or from the installed library folder, and kept for the life of the process, as
// gdk-pixbuf keeps its loaders.
#ifndef PIXBUF_LOADER_FILTER_MODULE_H
#define PIXBUF_LOADER_FILTER_MODULE_H

#include <glib.h>

#include "filter/filter.h"

namespace pixbuf_loader {

struct FilterModule {
    decltype(&fltInfo) info = nullptr;
    decltype(&fltLoad) load = nullptr;
    decltype(&fltSave) save = nullptr;
};

// The module, opened on the first call from any thread; null with a GError in GDK_PIXBUF_ERROR
// when it does not load, which every later call reports again.
const FilterModule *filterModule(GError **error);

}  // namespace pixbuf_loader

#endif
