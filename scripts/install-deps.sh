#!/usr/bin/env bash
# Installs the Debian packages that a build or the tests need, when they are missing.
# Usage: scripts/install-deps.sh build|test
set -euo pipefail

build_packages=(cmake g++ make pkg-config libssl-dev libgtest-dev googletest)
# 32-bit build, outside readers and writers, fuzzing runtime, memcheck, the manual page's check,
# the Debian packages and their check (lintian, hardening-check, libabigail); the Windows builds,
# Wine to test them and pefile to read their resources.
test_packages=(g++-multilib libssl-dev:i386 netpbm python3-pil imagemagick clang
               libclang-rt-14-dev clang-format valgrind man-db dpkg-dev file lintian devscripts
               abigail-tools g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32:i386
               wine64 python3-pefile)

# The gdk-pixbuf loader: gdk-pixbuf's headers to build it (without them it is left out), and for
# its tests gdk-pixbuf-thumbnailer.
pixbuf_build_packages=(libgdk-pixbuf-2.0-dev)
pixbuf_test_packages=(libgdk-pixbuf2.0-bin)

wanted=("${build_packages[@]}" "${pixbuf_build_packages[@]}")
[ "${1:-build}" = test ] && wanted+=("${test_packages[@]}" "${pixbuf_test_packages[@]}")

missing=()
for package in "${wanted[@]}"; do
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
    dpkg --add-architecture i386
fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
