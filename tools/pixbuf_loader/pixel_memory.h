// The memory of a pixbuf's pixels, mapped by the loader itself: a pixbuf of many MiB is new
// memory whose pages the system maps in as its rows are written, and in large pages that costs
// a fraction of what it costs page by page. Untouched pages cost nothing, as with calloc.
#ifndef PIXBUF_LOADER_PIXEL_MEMORY_H
#define PIXBUF_LOADER_PIXEL_MEMORY_H

#include <glib.h>

#include <cstddef>

namespace pixbuf_loader {

// Zeroed memory of at least bytes, or null when there is not enough; a small pixbuf's comes
// from the heap. *mapped receives what unmapPixels needs to give it back.
guchar *mapPixels(size_t bytes, gpointer *mapped);

// Gives back memory of mapPixels; its signature is that of a pixbuf's destroy notify.
void unmapPixels(guchar *pixels, gpointer mapped);

}  // namespace pixbuf_loader

#endif
