#!/usr/bin/env bash
# Tries the commit under test (HEAD) on a fresh machine: a Debian 12 root made with debootstrap from
# the mirror this machine's apt uses, given git and nothing else, into which HEAD is cloned. There,
# as root logged in with a bare environment (HOME, USER, LOGNAME, SHELL; cron's PATH; no locale, no
# TERM), it runs the demo first, as a new user would, then for each test stage
# scripts/install-deps.sh and the configure presets that stage builds, and last the Windows suites'
# tests of file names and text, which depend on the locale, under Wine.
# With `whole` (or PNMFILTER_FRESH=whole) it runs the README's two commands there instead:
# scripts/demo.sh, then the whole of scripts/test.sh.
# The debootstrap tarball is kept in build-fresh/; the root is made afresh each time and removed at
# the end. Whatever way the run ends, what it mounted is unmounted first, and a folder is removed
# only when nothing is mounted inside it.
# Usage: scripts/fresh-machine.sh [quick|whole]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/environment.sh
. scripts/environment.sh

mode=${1:-${PNMFILTER_FRESH:-quick}}
case $mode in quick | whole) ;; *) echo "usage: $0 [quick|whole]" >&2; exit 2 ;; esac
work=$PWD/build-fresh
root=$work/root
suite=bookworm
tarball=$work/$suite-minbase-git.tgz
# The clone's path inside the root.
clone=/root/pnmfilter

scripts/install-deps.sh fresh

# mounts_under DIR: what is mounted at DIR or inside it, innermost first.
mounts_under() {
    findmnt --list --noheadings --output TARGET | awk -v dir="$1" \
        'index($0, dir "/") == 1 || $0 == dir' | sort -r
}

# Processes running inside the root, or a root made inside it (a wine server, a build that Ctrl-C
# left behind), hold its mounts.
stop_processes_inside() {
    local process
    for process in /proc/[0-9]*; do
        case $(readlink "$process/root" 2>/dev/null) in
        "$root" | "$root"/*) kill -9 "${process#/proc/}" 2>/dev/null ;;
        esac
    done
    return 0
}

unmount_root() {
    local target
    stop_processes_inside
    for target in $(mounts_under "$root"); do
        umount "$target" 2>/dev/null || umount --lazy "$target"
    done
}

# remove_root: the root's folder, once nothing is mounted in it.
remove_root() {
    [ -e "$root" ] || return 0
    unmount_root
    if [ -n "$(mounts_under "$root")" ]; then
        echo "fresh: still mounted in $root, not removed:" >&2
        mounts_under "$root" >&2
        return 1
    fi
    rm -rf --one-file-system "$root"
}

# shellcheck disable=SC2154 # status is set as the trap runs
trap 'status=$?; remove_root || status=1; exit "$status"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The first mirror of the suite in this machine's apt sources.
# shellcheck disable=SC2016 # apt expands $(SITE)
mirror=$(apt-get indextargets --format '$(SITE)' "Codename: $suite" | head -n 1)
[ -n "$mirror" ] || { echo "fresh: apt has no source for $suite" >&2; exit 1; }

mkdir -p "$work"
remove_root
start=$SECONDS
if [ ! -s "$tarball" ]; then
    echo "fresh: fetching Debian $suite from $mirror into $tarball"
    debootstrap --variant=minbase --include=git --make-tarball="$tarball.part" \
        "$suite" "$work/tarball-work" "$mirror" >"$work/debootstrap.log" 2>&1 \
        || { cat "$work/debootstrap.log" >&2; exit 1; }
    mv "$tarball.part" "$tarball"
fi
echo "fresh: making a Debian $suite root with git only in $root"
debootstrap --variant=minbase --include=git --unpack-tarball="$tarball" \
    "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 \
    || { cat "$work/debootstrap.log" >&2; exit 1; }
# apt there reads the same sources with the same options as here (a mirror that is a snapshot
# has Release files past their date, for one).
rm -f "$root/etc/apt/sources.list"
cp -a /etc/apt/sources.list.d /etc/apt/apt.conf.d "$root/etc/apt/"
[ -e /etc/apt/sources.list ] && cp -a /etc/apt/sources.list "$root/etc/apt/"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
echo "fresh: root made in $((SECONDS - start)) s"

mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"

# The clone is made by the root's own git, from a bundle of HEAD.
git bundle create --quiet "$root/tmp/head.bundle" HEAD
# inside COMMAND: runs COMMAND in the clone, as root logged in with a bare environment.
inside() {
    chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash \
        PATH=/usr/bin:/bin /bin/bash -c "cd $clone && $1"
}
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/bin:/bin \
    git -c advice.detachedHead=false clone --quiet /tmp/head.bundle "$clone"
echo "fresh: HEAD $(git rev-parse --short HEAD) cloned into $clone"

# step NAME COMMAND: one step inside, timed; the run stops at the first that fails.
step() {
    local start=$SECONDS
    echo "fresh: $1"
    if ! inside "$2"; then
        echo "fresh: FAILED: $1 ($((SECONDS - start)) s)"
        exit 1
    fi
    echo "fresh: passed: $1 ($((SECONDS - start)) s)"
}

if [ "$mode" = whole ]; then
    step "scripts/demo.sh" "scripts/demo.sh"
    step "scripts/test.sh" "scripts/test.sh"
    exit 0
fi

step "scripts/demo.sh, on a machine with git only" "scripts/demo.sh >/dev/null"
# Each stage's packages, then the presets it configures: a REQUIRED lookup that asks for a package
# of a later stage fails here.
declare -A presets=([default]=default [sanitize]=sanitize [ilp32]=ilp32 [tsan]=tsan [fuzz]=fuzz
                    [memcheck]=memcheck [packages]=package [win32]=win32 [win64]=win64)
for stage in format default sanitize ilp32 tsan fuzz memcheck packages reproducible win32 win64; do
    command="scripts/install-deps.sh $stage"
    [ -n "${presets[$stage]:-}" ] && command+=" && cmake --preset ${presets[$stage]} >/dev/null"
    step "$stage: its packages${presets[$stage]:+ and preset ${presets[$stage]}}" "$command"
done
# The kernel's file names and the UTF-16 conversions under Wine, with no locale from the caller.
for preset in win32 win64; do
    step "$preset: the tests of file names and text under Wine" "
        trap 'WINEPREFIX=\$PWD/build-$preset/wine wineserver -k 2>/dev/null' EXIT
        scripts/wine-prefix.sh \$PWD/build-$preset/wine &&
        cmake --build --preset $preset --target kernel_tests windows_text_tests >/dev/null &&
        ctest --preset $preset -R '^(KernelFiles|WindowsText)\\.'"
done
echo "fresh: all steps passed"
