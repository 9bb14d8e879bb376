// The loader's entries into gdk-pixbuf's table, for the file that fills it in.
#ifndef PIXBUF_LOADER_LOADS_H
#define PIXBUF_LOADER_LOADS_H

#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include <cstdio>

namespace pixbuf_loader {

// The whole file at once, for gdk_pixbuf_new_from_file.
GdkPixbuf *loadWholeFile(FILE *file, GError **error);

// GdkPixbufLoader's pieces of any size: they are kept in a spool file; once the header is
// complete the size and prepared callbacks run, and the rows are loaded when the bytes end.
gpointer beginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError **error);
gboolean loadIncrement(gpointer context, const guchar *bytes, guint count, GError **error);
gboolean stopLoad(gpointer context, GError **error);

// gdk_pixbuf_save and gdk_pixbuf_save_to_callback, with the option variant (P1 to P6).
gboolean saveToFile(FILE *file, GdkPixbuf *pixbuf, gchar **keys, gchar **values, GError **error);
gboolean saveToCallback(GdkPixbufSaveFunc saveFunc, gpointer userData, GdkPixbuf *pixbuf,
                        gchar **keys, gchar **values, GError **error);
gboolean isSaveOptionSupported(const gchar *key);

}  // namespace pixbuf_loader

#endif
