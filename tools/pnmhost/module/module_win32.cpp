// The module through LoadLibraryExW; beside the program means beside pnmhost.exe.
#include "tools/pnmhost/module/module.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "host/windows/text.h"

namespace pnmhost {
namespace {

std::filesystem::path programFolder() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return ".";
        // A path that does not fit is cut and reported with a length equal to the buffer's size,
        // so only a smaller length is a whole path. Otherwise the buffer doubles, from 260 to 520
        // to 1040, and the call is repeated.
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name).parent_path();
        }
        name.resize(name.size() * 2);
    }
}

// Gives GetProcAddress the signature that findEntryPoints expects of a SymbolLookUp.
void *procedure(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace

std::string modulePath(const std::string &fromCommandLine) {
    if (!fromCommandLine.empty()) return fromCommandLine;
    // A variable that is set but empty counts as unset.
    if (const wchar_t *fromEnvironment = _wgetenv(L"PNMFILTER_MODULE");
        fromEnvironment != nullptr && *fromEnvironment != L'\0') {
        return windows::utf8From(fromEnvironment);
    }
    return windows::utf8From((programFolder() / L"pnmfilter.dll").wstring());
}

bool openModule(const std::string &path, Module &module, std::string &error) {
    // By full path, and with the module's own folder searched for the kernel it imports.
    std::error_code ignored;
    const std::filesystem::path full = std::filesystem::absolute(windows::utf16From(path), ignored);
    // The altered search starts in the folder of the path given, and this flag is defined for
    // absolute paths only.
    HMODULE library = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) {
        // The error code is fetched at once, before another system call can replace it.
        error = windows::errorText(GetLastError());
        return false;
    }
    module.handle = library;
    return findEntryPoints(module, procedure, path, error);
}

// The reset clears the handle and the function pointers together, so a second close does nothing.
void closeModule(Module &module) {
    if (module.handle != nullptr) FreeLibrary(static_cast<HMODULE>(module.handle));
    module = Module{};
}

}  // namespace pnmhost
