#!/bin/sh
# Runs a Windows program under Wine: wine-run.sh PREFIX PROGRAM [ARGUMENT...]
# Processes that Wine starts on its own (its server, its services) keep the stdout and stderr
# they were handed, and a caller reading those would wait until they exit, a minute or more
# later. So Wine never gets the caller's: the program writes to files of this script's own,
# which are copied out once it has exited. (scripts/test.sh keeps one server up for its run.)
export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
shift
mkdir -p "$WINEPREFIX" || exit 1
# A new prefix is made once, by the first of the programs that run at the same time. The server
# stays a minute past its last program: one that Wine starts itself ends after a few seconds,
# and a program that starts as it ends loses its connection.
# (The server is started after the lock: it would hold it for its life.)
# (Not by its registry files: a server that stays up writes them late.) Programs hang under a
# server that was up before its prefix was made, so the making ends with its own server's end.
flock "$WINEPREFIX" sh -c '[ -f "$WINEPREFIX/.made" ] ||
    { wine wineboot -i && wineserver -w && touch "$WINEPREFIX/.made"; }' \
    </dev/null >/dev/null 2>&1
wineserver -p60 </dev/null >/dev/null 2>&1
out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
wine "$@" >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
exit $status
