/* Loads a file through gdk-pixbuf, as a program does, with whichever loader the cache in
 * GDK_PIXBUF_MODULE_FILE names for it.
 *
 * Usage: pixbuf_load RUNS FILE
 * Prints the milliseconds of each gdk_pixbuf_new_from_file on a line, then the pixbuf's bytes
 * and the format's description. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: pixbuf_load RUNS FILE\n");
        return 2;
    }
    const int runs = atoi(argv[1]);
    gsize bytes = 0;
    for (int run = 0; run < runs; ++run) {
        GError *error = NULL;
        const gint64 start = g_get_monotonic_time();
        GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(argv[2], &error);
        const gint64 end = g_get_monotonic_time();
        if (pixbuf == NULL) {
            fprintf(stderr, "%s: %s\n", argv[2], error->message);
            return 1;
        }
        bytes = gdk_pixbuf_get_byte_length(pixbuf);
        g_object_unref(pixbuf);
        printf("%.3f\n", (double)(end - start) / 1000.0);
    }
    GdkPixbufFormat *format = gdk_pixbuf_get_file_info(argv[2], NULL, NULL);
    gchar *description = format ? gdk_pixbuf_format_get_description(format) : g_strdup("none");
    printf("bytes %zu\nformat %s\n", (size_t)bytes, description);
    g_free(description);
    return 0;
}
