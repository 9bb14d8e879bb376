#!/usr/bin/env bash
# Copies a file of each depth through a host that takes copy_host's arguments (IN OUT VARIANT)
# into the other variant of that depth; netpbm must read the same samples from the copy as from
# the original (a colour copy's maxval is its brightest sample, so maxvals are not compared).
# Usage: copy_samples.sh SOURCE_DIR HOST [ARGUMENT...]
set -euo pipefail
source=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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
    rm -f "$work/copy.pnm"
    "$@" "$input" "$work/copy.pnm" "$variant" >/dev/null
    head -c 2 "$work/copy.pnm" | grep -qx "$variant"
    cmp <(samples "$input") <(samples "$work/copy.pnm")
    copies=$((copies + 1))
done
echo "copies: $copies passed, 0 failed"
