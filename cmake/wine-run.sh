#!/bin/sh
# Runs a Windows program under Wine: wine-run.sh PREFIX PROGRAM [ARGUMENT...]
# A process that Wine starts on its own (its server, the services of a new prefix) keeps the
# stdout and stderr it was handed, and a caller reading them would wait for it to exit. So the
# server is started apart, staying a minute past its last program, and a new prefix is made
# apart, both with output of their own. (scripts/test.sh keeps one server up for its whole run.)
set -e
export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
shift
mkdir -p "$WINEPREFIX"
wineserver -p60 </dev/null >/dev/null 2>&1 || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    flock "$WINEPREFIX" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wine wineboot -i' \
        </dev/null >/dev/null 2>&1
fi
exec wine "$@"
