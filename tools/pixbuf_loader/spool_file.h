// A file of the loader's own that no name reaches, in the temporary folder: the bytes of an
// incremental load gather in it, and a save is written into it before it goes to the caller.
// The module opens it again by its descriptor's name.
#ifndef PIXBUF_LOADER_SPOOL_FILE_H
#define PIXBUF_LOADER_SPOOL_FILE_H

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace pixbuf_loader {

class SpoolFile {
public:
    SpoolFile() = default;
    SpoolFile(const SpoolFile &) = delete;
    SpoolFile &operator=(const SpoolFile &) = delete;
    ~SpoolFile();

    // False with a GError when no file can be made.
    bool create(GError **error);
    // Adds bytes at the end; false with a GError when they cannot be written.
    bool append(const uint8_t *bytes, size_t count, GError **error);
    // Reads up to count bytes from offset: how many, 0 at the end, -1 on a failure.
    ptrdiff_t readAt(int64_t offset, uint8_t *bytes, size_t count) const;
    // Writes count bytes at offset; false on a failure.
    bool writeAt(int64_t offset, const uint8_t *bytes, size_t count);
    // The name under which the module opens it again.
    std::string name() const;

private:
    int fd_ = -1;
};

}  // namespace pixbuf_loader

#endif
