// GdkPixbufLoader's pieces, of any size, gather in a spool file. The header is followed as it
// arrives, as the module reads it: once it is complete the file is described, the caller is told
// the size and handed the pixbuf; the rows are loaded from the spool file when the bytes end.
#include <memory>
#include <optional>

#include "tools/pixbuf_loader/loads.h"
#include "tools/pixbuf_loader/pixbuf_fill.h"
#include "tools/pixbuf_loader/spool_file.h"
#include "tools/pixbuf_loader/status_error.h"
#include "tools/pnmhost/reading/header_scan.h"

namespace pixbuf_loader {
namespace {

struct IncrementalLoad {
    IncrementalLoad(const FilterModule &filter, GdkPixbufModuleSizeFunc size,
                    GdkPixbufModulePreparedFunc prepared, GdkPixbufModuleUpdatedFunc updated,
                    gpointer user)
        : module(filter), sizeFunc(size), preparedFunc(prepared), updatedFunc(updated),
          userData(user) {}
    IncrementalLoad(const IncrementalLoad &) = delete;
    IncrementalLoad &operator=(const IncrementalLoad &) = delete;
    ~IncrementalLoad() {
        if (pixbuf != nullptr) g_object_unref(pixbuf);
    }

    const FilterModule &module;
    GdkPixbufModuleSizeFunc sizeFunc;
    GdkPixbufModulePreparedFunc preparedFunc;
    GdkPixbufModuleUpdatedFunc updatedFunc;
    gpointer userData;
    SpoolFile spool;
    uint8_t magic[2] = {0, 0};
    size_t magicBytes = 0;
    std::optional<pnmhost::HeaderScan> header;
    DescribedFile described;
    // Held from the description on; the caller takes its own reference in preparedFunc.
    GdkPixbuf *pixbuf = nullptr;
    bool failed = false;
};

// Whether the header has ended with these bytes, complete or refused.
bool headerEnds(IncrementalLoad &load, const guchar *bytes, guint count) {
    guint next = 0;
    while (load.magicBytes < 2 && next < count) load.magic[load.magicBytes++] = bytes[next++];
    if (load.magicBytes < 2) return false;
    if (!load.header) load.header.emplace(load.magic[0], load.magic[1]);
    while (!load.header->ended() && next < count) load.header->take(bytes[next++]);
    return load.header->ended();
}

bool describeAndPrepare(IncrementalLoad &load, GError **error) {
    if (!describeOrFail(load.module, load.spool.name(), load.described, error) ||
        !holdsPixels(load.described, error)) {
        return false;
    }
    if (load.sizeFunc != nullptr) {
        int width = load.described.info.width;
        int height = load.described.info.height;
        load.sizeFunc(&width, &height, load.userData);
        // A size of 0 asks for the size alone, as gdk_pixbuf_get_file_info does.
        if (width == 0 || height == 0) {
            g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                                "the caller asked for no pixels; the image is not loaded");
            return false;
        }
    }
    load.pixbuf = newPixbufFor(load.described, error);
    if (load.pixbuf == nullptr) return false;
    if (load.preparedFunc != nullptr) load.preparedFunc(load.pixbuf, nullptr, load.userData);
    return true;
}

bool failWith(IncrementalLoad &load) {
    load.failed = true;
    return false;
}

}  // namespace

gpointer beginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError **error) {
    const FilterModule *module = filterModule(error);
    if (module == nullptr) return nullptr;
    auto load =
        std::make_unique<IncrementalLoad>(*module, sizeFunc, preparedFunc, updatedFunc, userData);
    if (!load->spool.create(error)) return nullptr;
    return load.release();
}

gboolean loadIncrement(gpointer context, const guchar *bytes, guint count, GError **error) {
    IncrementalLoad &load = *static_cast<IncrementalLoad *>(context);
    if (load.failed) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                            "the load failed before these bytes");
        return FALSE;
    }
    if (!load.spool.append(bytes, count, error)) return failWith(load);
    if (load.pixbuf == nullptr && headerEnds(load, bytes, count) &&
        !describeAndPrepare(load, error)) {
        return failWith(load);
    }
    return TRUE;
}

gboolean stopLoad(gpointer context, GError **error) {
    const std::unique_ptr<IncrementalLoad> load(static_cast<IncrementalLoad *>(context));
    if (load->failed) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                            "the load failed before its end");
        return FALSE;
    }
    // A header that the bytes ended in is described now, and refused with the module's word.
    if (load->pixbuf == nullptr && !describeAndPrepare(*load, error)) return FALSE;
    const int32_t status = fillPixbuf(load->module, load->spool.name(), load->described,
                                      load->pixbuf, load->updatedFunc, load->userData);
    if (status == FLT_SUCCESS) return TRUE;
    setStatusError(error, status, Step::kLoad);
    return FALSE;
}

}  // namespace pixbuf_loader
