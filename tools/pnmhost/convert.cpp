// Not built yet.
#include "tools/pnmhost/commands.h"
#include "tools/pnmhost/report.h"

namespace pnmhost {

int runConvert(const Module &, const Arguments &) { return usage("convert is not built yet"); }

}  // namespace pnmhost
