// The commands of pnmhost; each takes the arguments after its name and returns the exit code.
#ifndef PNMHOST_COMMANDS_H
#define PNMHOST_COMMANDS_H

#include <string>
#include <vector>

#include "tools/pnmhost/module.h"

namespace pnmhost {

using Arguments = std::vector<std::string>;

int runInfo(const Module &module, const Arguments &args);
int runDecode(const Module &module, const Arguments &args);
int runConvert(const Module &module, const Arguments &args);

}  // namespace pnmhost

#endif
