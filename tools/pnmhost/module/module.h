// The filter module as pnmhost uses it: loaded at run time by file name, like any host would.
#ifndef PNMHOST_MODULE_H
#define PNMHOST_MODULE_H

#include <cstdint>
#include <functional>
#include <string>

#include "filter/filter.h"

namespace pnmhost {

struct Module {
    void *handle = nullptr;
    decltype(&fltInfo) info = nullptr;
    decltype(&fltLoad) load = nullptr;
    decltype(&fltSave) save = nullptr;
};

// Calls one of the module's entry points, which are C: no exception may unwind through them. One
// that tried, a callback's or the kernel's, ends the run here, as a host in C has no handler for
// it either.
template <typename Entry, typename Request>
int32_t callModule(Entry entry, Request *request) noexcept {
    return entry(request);
}

// The module named by --module, else by PNMFILTER_MODULE, else the one beside this program (or,
// installed, in the lib folder next to its bin folder).
std::string modulePath(const std::string &fromCommandLine);

// Loads the module and looks up its entry points; on failure, returns false with the reason.
bool openModule(const std::string &path, Module &module, std::string &error);
void closeModule(Module &module);

// Loads the module, runs use with it and unloads it; a module that does not load is reported and
// gives kExitModuleFailure.
int withModule(const std::string &modulePath, const std::function<int(const Module &)> &use);

// For the platform files: looks the entry points up in the loaded module.handle; on failure,
// closes the module and returns false with the reason.
using SymbolLookUp = void *(*)(void *library, const char *name);
bool findEntryPoints(Module &module, SymbolLookUp lookUp, const std::string &path,
                     std::string &error);

}  // namespace pnmhost

#endif
