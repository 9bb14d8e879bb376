// GLib and gdk-pixbuf are not built with ThreadSanitizer and take their locks through futexes of
// their own, so the runtime sees their calls of malloc, realloc and memset without the locks
// around them. Their calls are left out; the loader's own accesses are still watched.
extern "C" const char *__tsan_default_suppressions() {
    return "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\n"
           "called_from_lib:libgdk_pixbuf-2.0.so.0\n"
           "called_from_lib:libgio-2.0.so.0\n";
}
