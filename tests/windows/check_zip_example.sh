#!/usr/bin/env bash
# Packs the Windows build's ZIP as its package step would, then uses it as a Windows host's
# developer would: the ZIP holds LICENSE, its binaries carry no debug info of their own but a link
# to their separate debug files, and the example host builds from the ZIP's sources against the
# ZIP's CMake package and copies a file of each depth through the ZIP's DLLs (under the emulator).
# Usage: check_zip_example.sh BUILD_DIR SOURCE_DIR TOOLCHAIN_FILE OBJDUMP EMULATOR...
set -euo pipefail
build=$1 source=$2 toolchain=$3 objdump=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

prefix=$("$source/tests/windows/unpack_zip.sh" "$build" "$work")
checks=0

[ -f "$prefix/LICENSE" ] && cmp "$prefix/LICENSE" "$source/LICENSE"
checks=$((checks + 1))

for binary in "$prefix"/bin/*.dll "$prefix"/bin/*.exe; do
    sections=$("$objdump" -h "$binary")
    if grep -q ' \.debug_' <<<"$sections" || ! grep -q ' \.gnu_debuglink ' <<<"$sections"; then
        echo "$binary is not stripped down to a debug link" >&2
        exit 1
    fi
done
checks=$((checks + 1))
echo "zip: $checks passed, 0 failed"

cmake -S "$prefix/share/doc/pnmfilter/examples" -B "$work/example" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -Dpnmfilter_DIR="$prefix/lib/cmake/pnmfilter" >/dev/null
cmake --build "$work/example" >/dev/null
# A Windows program finds its DLLs beside it.
cp "$work/example/copy_host.exe" "$prefix/bin/"
"$source/tests/install/copy_samples.sh" "$source" "$@" "$prefix/bin/copy_host.exe"

# In a folder whose path is far over Windows' old limit of 260 characters, the example host finds
# the DLLs beside it, and it and pnmhost.exe read and write files there.
long=$work/$(printf 'a%.0s' {1..100})/$(printf 'b%.0s' {1..100})/$(printf 'c%.0s' {1..100})
mkdir -p "$long"
cp "$prefix"/bin/*.dll "$prefix/bin/pnmhost.exe" "$work/example/copy_host.exe" "$long/"
cp "$source/samples/gradient.pgm" "$long/in.pgm"
"$@" "$long/copy_host.exe" "$long/in.pgm" "$long/copied.pgm" P5 >/dev/null
"$@" "$long/pnmhost.exe" convert --to P5 "$long/in.pgm" "$long/converted.pgm"
for copy in copied converted; do
    cmp <(pnmtoplainpnm "$long/in.pgm") <(pnmtoplainpnm "$long/$copy.pgm")
done
echo "long paths: 2 passed, 0 failed"
