// Not built yet.
#include "tools/pnmhost/commands.h"
#include "tools/pnmhost/report.h"

namespace pnmhost {

int runDecode(const Module &, const Arguments &) { return usage("decode is not built yet"); }

}  // namespace pnmhost
