#!/usr/bin/env bash
# Makes a Wine prefix afresh for a Windows build's tests and starts its session, served by a wine
# server that stays up until `WINEPREFIX=PREFIX wineserver -k` (one started by a test would end
# between tests). The build's test discovery and its tests run in it.
# Usage: scripts/wine-prefix.sh PREFIX
set -euo pipefail
# shellcheck source=scripts/environment.sh
. "$(dirname "$0")/environment.sh"
prefix=$1
run=$(dirname "$0")/../cmake/wine-run.sh

[ -d "$prefix" ] && { WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; }
rm -rf "$prefix"
mkdir -p "$prefix"
"$run" "$prefix" cmd /c exit # makes the prefix
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
WINEPREFIX=$prefix wineserver -p </dev/null >/dev/null 2>&1
# The first program under a new server starts Wine's session (its services and the rest) while it
# runs; a test started beside it may fail to load its own DLLs. So the session is started here.
"$run" "$prefix" cmd /c exit
