// --sync, for the commands that write OUT: as dd's conv=fsync, off unless asked, since the wait
// for the disk can cost more than the work.
#ifndef PNMHOST_SYNC_OPTION_H
#define PNMHOST_SYNC_OPTION_H

#include "tools/pnmhost/cli/command_line.h"
#include "tools/pnmhost/files/destination.h"

namespace pnmhost {

inline constexpr OptionDescription kSyncOption{
    "sync", nullptr, "flush the new OUT, then its folder, to the disk before ending"};

inline Sync syncWanted(const CommandLine &line) {
    return line.has(kSyncOption.name) ? Sync::Flush : Sync::None;
}

}  // namespace pnmhost

#endif
