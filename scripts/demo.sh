#!/usr/bin/env bash
# Builds the module and the reference host, then puts them to work on the bundled samples:
# describes each one, decodes it, and converts it into each of the six variants.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build
# The test command shares build/: configure it as the preset says and build only what the demo runs,
# so neither command leaves the folder in a state the other trips over.
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target pnmhost

host=build/pnmhost
out=build/demo
mkdir -p "$out"

echo "== describe"
"$host" info samples/*

echo "== decode"
for sample in samples/*; do
    printf '%s: ' "$sample"
    "$host" decode "$sample"
done

echo "== convert"
for sample in samples/*; do
    name=$(basename "${sample%.*}")
    for variant in P1 P2 P3 P4 P5 P6; do
        "$host" convert --to "$variant" "$sample" "$out/$name.$variant.pnm"
    done
done
"$host" info "$out"/gradient.*.pnm
echo "converted files are in $out"
