// pnmhost convert as a host that streams: the load and the save run at the same time, joined by a
// bounded queue of rows, and the save's callbacks convert each row to the target's depth.
#ifndef PNMHOST_STREAM_CONVERT_H
#define PNMHOST_STREAM_CONVERT_H

#include <cstdint>
#include <string>

#include "tools/pnmhost/cli/progress.h"
#include "tools/pnmhost/files/destination.h"
#include "tools/pnmhost/module/module.h"

namespace pnmhost {

struct ConvertJob {
    std::string in, out;    // as messages name them
    std::string inOpened;   // the name that opens IN
    std::string outGiven;   // OUT as given: "-" is standard output
    int32_t format = 0;     // the target variant's format identifier
    bool bottomUp = false;  // the saved bitmap is kept bottom-up
    // Whether OUT and its folder reach the disk before the end.
    Sync sync = Sync::None;
    // Whether to show how far the load has got.
    ProgressWanted progress = ProgressWanted::onTerminal;
};

// Converts and reports any failure on stderr; returns the exit code.
int convertStreaming(const Module &module, const ConvertJob &job);

}  // namespace pnmhost

#endif
