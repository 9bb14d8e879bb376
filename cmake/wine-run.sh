#!/bin/sh
# Runs a Windows program under Wine: wine-run.sh PREFIX PROGRAM [ARGUMENT...]
# Processes that Wine starts on its own (its server, its services) keep the stdout and stderr
# they were handed, and a caller reading those would wait until they exit, a minute or more
# later. So Wine never gets the caller's: the program writes to files of this script's own,
# which are copied out once it has exited. (scripts/test.sh keeps one server up for its run.)
export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine gives a program its code page from the locale, and turns file names into UTF-16 by it: with
# none set (a bare login, cron) a name such as "grüße" has no spelling. Text is UTF-8 always.
export LC_ALL=C.UTF-8
unset LANGUAGE
shift

# The machine field of a PE file's header, in hex (8664 for x86-64, 014c for i386); nothing for
# a name that is no file, such as a program of Wine's own.
pe_machine() {
    [ -f "$1" ] || return 0
    header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    [ -n "$header" ] && od -An -tx2 -j$((header + 4)) -N2 "$1" | tr -d ' '
}
mkdir -p "$WINEPREFIX" || exit 1
# A new prefix is made once, by the first of the programs that run at the same time. The server
# stays a minute past its last program: one that Wine starts itself ends after a few seconds,
# and a program that starts as it ends loses its connection.
# (The server is started after the lock: it would hold it for its life.)
# (Not by its registry files: a server that stays up writes them late.) Programs hang under a
# server that was up before its prefix was made, so the making ends with its own server's end.
flock "$WINEPREFIX" sh -c '[ -f "$WINEPREFIX/.made" ] ||
    { setarch "$(uname -m)" -R wine wineboot -i && wineserver -w && touch "$WINEPREFIX/.made"; }' \
    </dev/null >/dev/null 2>&1
wineserver -p60 </dev/null >/dev/null 2>&1
# Debian's wine is the 32-bit loader. It cannot run an x86-64 program itself and has start.exe
# create it as a second process: two starts for one program, and a second start that fails is
# told only as start.exe's "ShellExecuteEx failed: Internal error", on standard output. So each
# program runs under the loader of its own machine, as the first and only process.
loader=wine
case $(pe_machine "$1") in
8664) loader=$(command -v wine64 || echo /usr/lib/wine/wine64) ;;
esac
out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
# Wine maps the shared user data at a fixed address; now and then the kernel's address space
# randomisation has put something there first, and the program ends with status 1 before it has
# started ("failed to map the shared user data", unseen with WINEDEBUG=-all). Programs under test
# run without that randomisation, so their layout is the same every time.
setarch "$(uname -m)" -R "$loader" "$@" >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
exit $status
