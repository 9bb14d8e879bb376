#!/usr/bin/env bash
# Installs the Debian packages that a command needs, when they are missing.
# Usage: scripts/install-deps.sh COMMAND...
#   build    the module, the kernel and pnmhost (any preset's build)
#   demo     scripts/demo.sh: the build, netpbm to read its copies, man to read the manual page
#   test     scripts/test.sh: every stage below, and the i386 architecture for Wine and ilp32
#   STAGE    one stage of scripts/test.sh: format default sanitize ilp32 tsan fuzz memcheck
#            packages reproducible win32 win64 fresh
#   list     prints each command with its packages
# Each package is named once, in a group; each command names the groups it needs. CMake's
# REQUIRED lookups ask only for what the same command's groups install.
set -euo pipefail
# shellcheck source=scripts/environment.sh
. "$(dirname "$0")/environment.sh"

declare -A group=(
    # The gdk-pixbuf loader is built where gdk-pixbuf's headers are, so every build gets them.
    [build]="cmake g++ make pkg-config libssl-dev libgtest-dev googletest libgdk-pixbuf-2.0-dev"
    # The loader's tests through a real client, gdk-pixbuf-thumbnailer.
    [pixbuf]="libgdk-pixbuf2.0-bin"
    [netpbm]="netpbm"
    [man]="man-db"
    [python]="python3"
    # The checks against outside readers and writers, and the file types they expect.
    [interop]="python3-pil imagemagick file"
    # The public headers under MSVC's layout rules; the fuzz targets' compiler.
    [clang]="clang"
    [format]="clang-format git"
    [ilp32]="g++-multilib libssl-dev:i386"
    [fuzz]="libclang-rt-14-dev"
    [memcheck]="valgrind"
    [packages]="dpkg-dev lintian devscripts abigail-tools"
    # The Windows builds and their ZIPs: llvm-dlltool for the import libraries for MSVC,
    # groff-base for pnmhost's manual page as text.
    [windows]="g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix llvm
               groff-base"
    # Their tests: Wine, the PE headers, and lld-link for a host linked the MSVC way.
    [wine]="wine wine32:i386 wine64 python3-pefile lld"
    [fresh]="debootstrap"
)
suite="build netpbm man python interop clang pixbuf"
declare -A command=(
    [build]="build"
    [demo]="build netpbm man"
    [format]="format"
    [default]="$suite"
    [sanitize]="$suite"
    [ilp32]="$suite ilp32"
    [tsan]="$suite"
    [fuzz]="build python clang fuzz"
    [memcheck]="build memcheck"
    [packages]="$suite packages"
    [reproducible]="build packages windows"
    [win32]="$suite windows wine"
    [win64]="$suite windows wine"
    [fresh]="fresh"
)
test_stages="format default sanitize ilp32 tsan fuzz memcheck packages reproducible win32 win64 fresh"

# packages_of COMMAND: the packages of the command's groups, one a line.
packages_of() {
    local name
    for name in ${command[$1]}; do
        # shellcheck disable=SC2086 # a group is a list of words
        printf '%s\n' ${group[$name]}
    done
}

if [ "${1:-}" = list ]; then
    for name in build demo $test_stages; do
        echo "$name: $(packages_of "$name" | sort -u | tr '\n' ' ')"
    done
    exit 0
fi

wanted=()
for name in $(printf '%s\n' "${@:-build}" | sed "s/^test\$/$test_stages/"); do
    [ -n "${command[$name]:-}" ] || { echo "install-deps: no command $name" >&2; exit 2; }
    mapfile -t -O "${#wanted[@]}" wanted < <(packages_of "$name")
done

missing=()
for package in $(printf '%s\n' "${wanted[@]}" | sort -u); do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
        || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "missing packages: ${missing[*]} (install them as root with apt-get)" >&2
    exit 1
fi
echo "installing: ${missing[*]}"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' \
        && ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "adding the i386 architecture (for Wine's 32-bit loader and the 32-bit build)"
    dpkg --add-architecture i386
fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
