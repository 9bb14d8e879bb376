#!/usr/bin/env bash
# Builds the example host from the sources an installed tree ships, against that tree, and copies
# a file of each depth through it into the other variant of that depth (copy_samples.sh). A
# variant of another depth must fail with the module's status.
# Usage: check_example.sh PREFIX SOURCE_DIR WORK_DIR; CFLAGS and LDFLAGS build the host.
set -euo pipefail
prefix=$1 source=$2 work=$3

# The examples lie in the documentation folder of the tree (share/doc/pnmfilter) or of the
# development package (share/doc/libpnmfilter-dev).
examples=$(dirname "$(find "$prefix/share/doc" -path '*/examples/copy_host.c' | head -n 1)")
cmake -S "$examples" -B "$work/example" \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/example" >/dev/null
PNMFILTER_MODULE=$(find "$prefix" -name libpnmfilter.so.0)
export PNMFILTER_MODULE

"$source/tests/install/copy_samples.sh" "$source" "$work/example/copy_host"

if error=$("$work/example/copy_host" "$source/samples/dither.pbm" "$work/wrong.pnm" P5 2>&1); then
    echo "copy_host saved a bilevel image as P5" >&2
    exit 1
fi
[[ $error == *"FLT_ERR_BITS_PER_PIXEL (-27)"* ]]
echo "example: 1 passed, 0 failed"
