// pnmhost: the reference host. It loads the filter module by name and puts it to work.
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "pnm/simd_level.h"
#include "tools/pnmhost/cli/report.h"
#include "tools/pnmhost/commands/commands.h"
#include "tools/pnmhost/entry.h"

namespace pnmhost {
namespace {

// The description is held by reference, so it has to outlive the table; run gets the module's path
// unresolved, possibly empty.
struct Command {
    const CommandDescription &description;
    int (*run)(const std::string &modulePath, const Arguments &args);
};

const Command kCommands[] = {
    {kInfoCommand, runInfo},
    {kDecodeCommand, runDecode},
    {kConvertCommand, runConvert},
};

constexpr OptionDescription kOwnOptions[] = {
    {"module", "PATH", "load the filter module from PATH"},
    {"version", nullptr, "print the version and exit"},
};

constexpr CommandDescription kPnmhost = {
    "",
    "COMMAND [ARG...]",
    "Describes, decodes and converts PNM files through the filter module.",
    kOwnOptions,
    "Commands:\n"
    "  info     what the module reports about each file\n"
    "  decode   load a file and print the size and SHA-256 of its samples\n"
    "  convert  load a file and save it as another PNM variant\n"
    "\n"
    "'pnmhost COMMAND --help' describes a command. A file named - is standard input, or\n"
    "standard output. Without --module the module is PNMFILTER_MODULE, else the one installed\n"
    "with pnmhost. Exit status: 0 success, 1 a failure of the module or of a file, 2 a usage\n"
    "error. See pnmhost(1).\n",
    true,
};

// The match is exact, with case counting, and an unknown name gives null. The pointer leads into
// the static table, so it stays valid after the call.
const Command *findCommand(const std::string &name) {
    for (const Command &command : kCommands) {
        if (name == command.description.name) return &command;
    }
    return nullptr;
}

int run(int argc, char **argv) {
    int exitCode = kExitSuccess;
    const std::optional<CommandLine> line =
        readCommandLine(kPnmhost, Arguments(argv + 1, argv + argc), exitCode);
    if (!line) return exitCode;
    if (line->has("version")) {
        std::printf("pnmhost (pnmfilter) %s\n", PNMHOST_VERSION);
        // The level the module's row reader takes here, found as the module finds it.
        std::printf("vector loops: %s\n", pnm::simdLevelName(pnm::chosenSimdLevel()));
        return checkedStandardOutput(kExitSuccess);
    }
    if (line->operands.empty()) return usageError("", "no command given");
    const Command *command = findCommand(line->operands.front());
    if (command == nullptr)
        return usageError("", "unknown command '" + line->operands.front() + "'");
    const std::string *modulePath = line->value("module");
    return command->run(modulePath != nullptr ? *modulePath : "",
                        Arguments(line->operands.begin() + 1, line->operands.end()));
}

}  // namespace

}  // namespace pnmhost

int pnmhostMain(int argc, char **argv) {
    // What a command did not turn into a failure of its own ends here, as one: the unwinding has
    // removed any new file beside OUT on the way.
    try {
        return pnmhost::run(argc, argv);
    } catch (const std::bad_alloc &) {
        return pnmhost::reportOutOfMemory();
    } catch (const std::exception &error) {
        // Worded without taking memory, which may be what is short.
        std::fprintf(stderr, "pnmhost: %s\n", error.what());
        return pnmhost::kExitModuleFailure;
    } catch (...) {
        std::fputs("pnmhost: a failure of no known kind\n", stderr);
        return pnmhost::kExitModuleFailure;
    }
}
