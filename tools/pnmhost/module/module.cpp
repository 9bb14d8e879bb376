/*
 * Fills a Module with the three functions of a loaded library and limits its life to one use. The
 * platform's openModule loads the library and passes its own look-up to findEntryPoints, while
 * withModule opens, runs the caller's function and closes.
 */
#include "tools/pnmhost/module/module.h"

#include "tools/pnmhost/cli/report.h"

namespace pnmhost {
namespace {

template <typename Function>
void lookUpInto(Function &function, SymbolLookUp lookUp, void *library, const char *name) {
    function = reinterpret_cast<Function>(lookUp(library, name));
}

}  // namespace

bool findEntryPoints(Module &module, SymbolLookUp lookUp, const std::string &path,
                     std::string &error) {
    lookUpInto(module.info, lookUp, module.handle, "fltInfo");
    lookUpInto(module.load, lookUp, module.handle, "fltLoad");
    lookUpInto(module.save, lookUp, module.handle, "fltSave");
    if (module.info == nullptr || module.load == nullptr || module.save == nullptr) {
        error = path + " does not export fltInfo, fltLoad and fltSave";
        // Closing also resets the module, so a caller that gets false has no library left to
        // unload.
        closeModule(module);
        return false;
    }
    return true;
}

int withModule(const std::string &modulePath, const std::function<int(const Module &)> &use) {
    Module module;
    std::string error;
    // Qualified because the parameter hides the function of the same name.
    const std::string path = pnmhost::modulePath(modulePath);
    if (!openModule(path, module, error)) {
        reportError("cannot load the module " + path + ": " + error);
        return kExitModuleFailure;
    }
    // The function pointers are good only until the close below, so use must not keep them.
    const int exitCode = use(module);
    closeModule(module);
    return exitCode;
}

}  // namespace pnmhost
