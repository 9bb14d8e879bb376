#!/usr/bin/env bash
# Builds the example host from the sources an installed tree ships, against that tree, and copies
# a file of each depth through it into the other variant of that depth; netpbm must read the same
# samples from the copy as from the original (a colour copy's maxval is its brightest sample, so
# maxvals are not compared). A variant of another depth must fail with the module's status.
# Usage: check_example.sh PREFIX SOURCE_DIR WORK_DIR; CFLAGS and LDFLAGS build the host.
set -euo pipefail
prefix=$1 source=$2 work=$3

cmake -S "$prefix/share/doc/pnmfilter/examples" -B "$work/example" \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/example" >/dev/null
PNMFILTER_MODULE=$(find "$prefix" -name libpnmfilter.so.0)
export PNMFILTER_MODULE

# The magic, the size and the samples as netpbm reads them, without the maxval.
samples() {
    pnmtoplainpnm "$1" | {
        read -r magic && read -r size
        [ "$magic" = P1 ] || read -r _
        echo "$magic $size" && cat
    }
}

copies=0
for copy in dither.pbm:P1 gradient.pgm:P2 pattern.ppm:P3 pattern-plain.ppm:P6; do
    input=$source/samples/${copy%:*} variant=${copy#*:}
    "$work/example/copy_host" "$input" "$work/copy.pnm" "$variant" >/dev/null
    head -c 2 "$work/copy.pnm" | grep -qx "$variant"
    cmp <(samples "$input") <(samples "$work/copy.pnm")
    copies=$((copies + 1))
done

if error=$("$work/example/copy_host" "$source/samples/dither.pbm" "$work/wrong.pnm" P5 2>&1); then
    echo "copy_host saved a bilevel image as P5" >&2
    exit 1
fi
[[ $error == *"FLT_ERR_BITS_PER_PIXEL (-27)"* ]]
echo "example: $((copies + 1)) passed, 0 failed"
