// The commands of pnmhost. Each reads its own command line, then opens the module only once that
// line is good, so that --help and usage errors need no module; each returns the exit code.
#ifndef PNMHOST_COMMANDS_H
#define PNMHOST_COMMANDS_H

#include <functional>
#include <string>

#include "tools/pnmhost/cli/command_line.h"
#include "tools/pnmhost/module/module.h"

namespace pnmhost {

extern const CommandDescription kInfoCommand;
extern const CommandDescription kDecodeCommand;
extern const CommandDescription kConvertCommand;

// modulePath names the module to load; args are the words after the command's name.
int runInfo(const std::string &modulePath, const Arguments &args);
int runDecode(const std::string &modulePath, const Arguments &args);
int runConvert(const std::string &modulePath, const Arguments &args);

// Loads the module, runs use with it and unloads it; a module that does not load is reported and
// gives kExitModuleFailure.
int withModule(const std::string &modulePath, const std::function<int(const Module &)> &use);

}  // namespace pnmhost

#endif
