#!/usr/bin/env bash
# Packs the Windows build's ZIP as its package step would, unpacks it into WORK and prints the
# folder it unpacked to (the one that holds bin/, lib/ and include/).
# Usage: unpack_zip.sh BUILD_DIR WORK
set -euo pipefail
build=$1 work=$2
cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$work/packages" >/dev/null
zips=("$work"/packages/*.zip)
main=$(printf '%s\n' "${zips[@]}" | grep -v -- '-debug\.zip$')
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$main")
dirname "$(dirname "$(find "$work/unpacked" -path '*/bin/pnmfilter.dll')")"
