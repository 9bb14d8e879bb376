// The module through dlopen; beside the program means beside /proc/self/exe.
#include "tools/pnmhost/module/module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

namespace pnmhost {

std::string modulePath(const std::string &fromCommandLine) {
    if (!fromCommandLine.empty()) return fromCommandLine;
    if (const char *fromEnvironment = std::getenv("PNMFILTER_MODULE");
        fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path folder = error ? std::filesystem::path(".") : self.parent_path();
    const std::filesystem::path beside = folder / "libpnmfilter.so";
    // Installed, the program is in bin/ and the module in lib/, under its versioned name: the
    // link name comes only with the development files.
    const std::filesystem::path installed = folder / ".." / PNMHOST_LIBDIR / "libpnmfilter.so.0";
    return !std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error)
               ? installed
               : beside;
}

bool openModule(const std::string &path, Module &module, std::string &error) {
    // A bare name would make dlopen search the library path; a module is always named by path.
    const std::string named = path.find('/') == std::string::npos ? "./" + path : path;
    module.handle = dlopen(named.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module.handle == nullptr) {
        error = dlerror();
        return false;
    }
    return findEntryPoints(module, dlsym, path, error);
}

void closeModule(Module &module) {
    if (module.handle != nullptr) dlclose(module.handle);
    module = Module{};
}

}  // namespace pnmhost
