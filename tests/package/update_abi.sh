#!/usr/bin/env bash
# Stores the libraries' ABI as it is now, on purpose: the libabigail baselines in tests/abi/ that
# check_packages.sh compares the packaged libraries with, and the runtime package's symbols file
# (cmake/debian/symbols: a function new to it gets this version, the others keep theirs). Run it
# after a change to what the libraries export, and commit what it changed with that change.
# Usage: update_abi.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
build=$source/build-package
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

cmake --workflow --preset package --fresh >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
dpkg-deb -x "$build/packages/libpnmfilter0_${version}_$(dpkg --print-architecture).deb" "$root"
dpkg-gensymbols -plibpnmfilter0 -P"$root" -v"$version" -c0 -I"$source/cmake/debian/symbols" \
    -O"$source/cmake/debian/symbols" >/dev/null
for library in libpnmfilter libimgkernel; do
    abidw --exported-interfaces-only --no-corpus-path --no-comp-dir-path --no-show-locs \
        --type-id-style hash --out-file "$source/tests/abi/$library.abi" "$build/$library.so.$version"
done
git -C "$source" status --short -- cmake/debian/symbols tests/abi
