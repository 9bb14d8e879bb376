// pnmhost: the reference host. It loads the filter module by name and puts it to work.
#include <string>

#include "tools/pnmhost/commands.h"
#include "tools/pnmhost/report.h"

int main(int argc, char **argv) {
    using namespace pnmhost;
    Arguments args(argv + 1, argv + argc);
    std::string moduleOption;
    while (!args.empty() && args.front() == "--module") {
        if (args.size() < 2) return usage("--module needs a path");
        moduleOption = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return usage();
    const std::string command = args.front();
    args.erase(args.begin());

    using Runner = int (*)(const Module &, const Arguments &);
    Runner run = command == "info"      ? runInfo
                 : command == "decode"  ? runDecode
                 : command == "convert" ? runConvert
                                        : nullptr;
    if (run == nullptr) return usage("unknown command " + command);

    Module module;
    std::string error;
    const std::string path = modulePath(moduleOption);
    if (!openModule(path, module, error)) {
        reportError("cannot load the module " + path + ": " + error);
        return kExitModuleFailure;
    }
    const int exitCode = run(module, args);
    closeModule(module);
    return exitCode;
}
