// The commands of pnmhost. Each reads its own command line, then opens the module only once that
// line is good, so that --help and usage errors need no module; each returns the exit code.
#ifndef PNMHOST_COMMANDS_H
#define PNMHOST_COMMANDS_H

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

}  // namespace pnmhost

#endif
