// gdk-pixbuf hands over the file open at its start. A regular file is opened again by its
// descriptor's name; anything else is read into a spool file first.
#include <sys/stat.h>

#include <array>

#include "tools/pixbuf_loader/loads.h"
#include "tools/pixbuf_loader/pixbuf_fill.h"
#include "tools/pixbuf_loader/spool_file.h"
#include "tools/pixbuf_loader/status_error.h"
#include "tools/pnmhost/files/proc_fd_posix.h"

namespace pixbuf_loader {
namespace {

// A failed fstat also answers false, which sends the file through the spool.
bool isRegular(FILE *file) {
    struct stat status {};
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

// Copies the stream from its current position to its end.
bool spoolStream(FILE *file, SpoolFile &spool, GError **error) {
    if (!spool.create(error)) return false;
    std::array<uint8_t, 65536> block{};
    size_t count;
    while ((count = fread(block.data(), 1, block.size(), file)) > 0) {
        if (!spool.append(block.data(), count, error)) return false;
    }
    // fread gives 0 both at the end and on an error; ferror tells them apart, so a broken read is
    // not taken for a complete file.
    if (ferror(file) == 0) return true;
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "cannot read the image");
    return false;
}

// Describes first, because the pixbuf's size comes from the description, then opens the same name
// again to fill it. The caller owns the returned pixbuf.
GdkPixbuf *loadNamed(const FilterModule &module, const std::string &name, GError **error) {
    DescribedFile described;
    if (!describeOrFail(module, name, described, error)) return nullptr;
    GdkPixbuf *pixbuf = newPixbufFor(described, error);
    if (pixbuf == nullptr) return nullptr;
    const int32_t status = fillPixbuf(module, name, described, pixbuf, nullptr, nullptr);
    if (status == FLT_SUCCESS) return pixbuf;
    // A partly filled pixbuf is dropped, not returned.
    g_object_unref(pixbuf);
    setStatusError(error, status, Step::kLoad);
    return nullptr;
}

}  // namespace

GdkPixbuf *loadWholeFile(FILE *file, GError **error) {
    const FilterModule *module = filterModule(error);
    if (module == nullptr) return nullptr;
    if (isRegular(file)) return loadNamed(*module, pnmhost::descriptorName(fileno(file)), error);
    // Must outlive loadNamed: the name refers to its descriptor, which the destructor closes.
    SpoolFile spool;
    if (!spoolStream(file, spool, error)) return nullptr;
    return loadNamed(*module, spool.name(), error);
}

}  // namespace pixbuf_loader
