// The module through dlopen. Beside the loader means beside the file that dladdr names for it;
// installed, the loader lies in gdk-pixbuf's module folder and the module in the library folder,
// under its versioned name, PIXBUF_LOADER_TO_LIBDIR away.
#include "tools/pixbuf_loader/filter_module.h"

#include <dlfcn.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <mutex>
#include <string>

namespace pixbuf_loader {
namespace {

// An empty failure means that all three entries of module are set; path is kept for the error
// message.
struct Opened {
    FilterModule module;
    std::string path;
    std::string failure;
};

// The address of filterModule lies in the loader itself, so dladdr names the loader's file and not
// the program's.
std::filesystem::path loaderFolder() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void *>(&filterModule), &self) == 0 || self.dli_fname == nullptr) {
        return ".";
    }
    return std::filesystem::absolute(self.dli_fname).parent_path();
}

// The installed module is taken only when it exists and none lies beside the loader. With neither,
// the path beside is returned, and dlopen's failure then names it.
std::string modulePath() {
    const std::filesystem::path folder = loaderFolder();
    const std::filesystem::path beside = folder / "libpnmfilter.so";
    const std::filesystem::path installed = folder / PIXBUF_LOADER_TO_LIBDIR / "libpnmfilter.so.0";
    std::error_code error;
    return !std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error)
               ? installed.lexically_normal()
               : beside;
}

// Function is deduced from the field, so the cast follows the header's declaration; a missing name
// leaves null.
template <typename Function>
void lookUpInto(Function &function, void *library, const char *name) {
    function = reinterpret_cast<Function>(dlsym(library, name));
}

Opened open() {
    Opened opened;
    opened.path = modulePath();
    // RTLD_NOW makes an unresolved symbol fail here, not in the middle of a later call.
    void *library = dlopen(opened.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        opened.failure = dlerror();
        return opened;
    }
    FilterModule &module = opened.module;
    lookUpInto(module.info, library, "fltInfo");
    lookUpInto(module.load, library, "fltLoad");
    lookUpInto(module.save, library, "fltSave");
    if (module.info == nullptr || module.load == nullptr || module.save == nullptr) {
        opened.failure = "it does not export fltInfo, fltLoad and fltSave";
        // Cleared before the library is closed, so that no entry points into unloaded code.
        module = FilterModule{};
        dlclose(library);
    }
    return opened;
}

}  // namespace

const FilterModule *filterModule(GError **error) {
    static std::once_flag once;
    static Opened opened;
    // opened is written only inside call_once, so later calls read it without a lock, and the
    // pointer returned stays valid.
    std::call_once(once, [] { opened = open(); });
    if (opened.failure.empty()) return &opened.module;
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                "cannot load the PNM filter module %s: %s", opened.path.c_str(),
                opened.failure.c_str());
    return nullptr;
}

}  // namespace pixbuf_loader
