// The two names gdk-pixbuf looks up in a loader module: the format it handles and its table of
// entries.
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include "tools/pixbuf_loader/loads.h"

namespace {

// Each magic at the start of the file, with no mask: the highest relevance.
GdkPixbufModulePattern signatures[] = {{const_cast<char *>("P1"), nullptr, 100},
                                       {const_cast<char *>("P2"), nullptr, 100},
                                       {const_cast<char *>("P3"), nullptr, 100},
                                       {const_cast<char *>("P4"), nullptr, 100},
                                       {const_cast<char *>("P5"), nullptr, 100},
                                       {const_cast<char *>("P6"), nullptr, 100},
                                       {nullptr, nullptr, 0}};

// This list and the next end in a null pointer, as no count goes with them.
const gchar *mimeTypes[] = {"image/x-portable-anymap", "image/x-portable-bitmap",
                            "image/x-portable-graymap", "image/x-portable-pixmap", nullptr};
const gchar *extensions[] = {"pnm", "pbm", "pgm", "ppm", nullptr};

}  // namespace

extern "C" {

// The context that begin_load returns goes to each load_increment and at last to stop_load, which
// frees it, so these three belong together.
G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module) {
    module->load = pixbuf_loader::loadWholeFile;
    module->begin_load = pixbuf_loader::beginLoad;
    module->load_increment = pixbuf_loader::loadIncrement;
    module->stop_load = pixbuf_loader::stopLoad;
    module->save = pixbuf_loader::saveToFile;
    module->save_to_callback = pixbuf_loader::saveToCallback;
    module->is_save_option_supported = pixbuf_loader::isSaveOptionSupported;
}

// info receives pointers, not copies, so what they point to must outlive this call, as string
// literals and the arrays above do.
G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info) {
    info->name = const_cast<gchar *>("pnm");
    info->signature = signatures;
    info->description = const_cast<gchar *>("PNM image through pnmfilter (P1 to P6)");
    info->mime_types = const_cast<gchar **>(mimeTypes);
    info->extensions = const_cast<gchar **>(extensions);
    // WRITABLE offers the format for saving, through the save entries of fill_vtable. THREADSAFE
    // allows loads in several threads at once: each incremental load has its own context, and
    // filterModule opens the module under call_once.
    info->flags = GDK_PIXBUF_FORMAT_WRITABLE | GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar *>("BSD-2-Clause");
}
}
