# shellcheck shell=bash
# Sourced by the scripts: what they rely on is set here, not taken from the caller, so that a root
# login's bare environment, env -i, sudo, cron and CI all give the same result.
# Text is UTF-8 whatever the caller's locale (Wine turns file names into UTF-16 by it; tools sort
# and match by it); C.UTF-8 comes with libc itself.
export LC_ALL=C.UTF-8
unset LANGUAGE
# The administrator's tools (ldconfig, debootstrap, ...) are outside a user's or cron's PATH.
for dir in /usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin; do
    case ":${PATH:-}:" in *":$dir:"*) ;; *) PATH=${PATH:+$PATH:}$dir ;; esac
done
export PATH
# A home for the tools that keep files there (Wine, lintian, git); a scratch folder that exists.
if [ -z "${HOME:-}" ] || [ ! -d "$HOME" ]; then
    HOME=$(getent passwd "$(id -u)" | cut -d: -f6 || true)
    [ -n "$HOME" ] && [ -d "$HOME" ] || HOME=/tmp
fi
if [ -z "${TMPDIR:-}" ] || [ ! -d "$TMPDIR" ] || [ ! -w "$TMPDIR" ]; then TMPDIR=/tmp; fi
export HOME TMPDIR
# Built files and packages get the modes a package holds, whatever mask the caller had.
umask 022
# What a caller's variables would change in what is built and tested: another module for pnmhost,
# other compilers or flags than the presets', tests left out by a filter, sanitizers told to look
# away, libraries preloaded or found first. The presets and scripts set their own.
unset PNMFILTER_MODULE CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS LD_PRELOAD LD_LIBRARY_PATH \
    GTEST_FILTER GTEST_ALSO_RUN_DISABLED_TESTS GTEST_REPEAT GTEST_SHUFFLE GTEST_BRIEF \
    ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS LSAN_OPTIONS MAKEFLAGS WINEPREFIX
