// A load through the module into a pixbuf of the size that the file was described with: each
// strip checked against the description, converted to RGB and reported as updated.
#ifndef PIXBUF_LOADER_PIXBUF_FILL_H
#define PIXBUF_LOADER_PIXBUF_FILL_H

#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include <string>

#include "tools/pixbuf_loader/described_file.h"
#include "tools/pixbuf_loader/filter_module.h"

namespace pixbuf_loader {

// Whether a pixbuf can hold the described image; false with a GError for an image of no pixels.
bool holdsPixels(const DescribedFile &described, GError **error);

// A new RGB pixbuf of 8 bits for the described image, black; null with a GError for an image of
// no pixels, which a pixbuf cannot hold, or one that does not fit in memory.
GdkPixbuf *newPixbufFor(const DescribedFile &described, GError **error);

// Loads the file at path into pixbuf, calling updated (when not null) for each strip. The strips
// must bring the described image's rows, each the next ones, all of them: any other strip means
// that the file changed since it was described and fails the load. FLT_SUCCESS or the status.
int32_t fillPixbuf(const FilterModule &module, const std::string &path,
                   const DescribedFile &described, GdkPixbuf *pixbuf,
                   GdkPixbufModuleUpdatedFunc updated, gpointer userData);

}  // namespace pixbuf_loader

#endif
