#!/usr/bin/env bash
# Builds the module and the reference host, then puts them to work on the bundled samples: describes
# each one, shows that each plain file decodes to the same samples as its raw twin, and converts each
# one into the six variants, which netpbm must read. Exits non-zero when any of that fails.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/environment.sh
. scripts/environment.sh

fail() {
    echo "demo: $*" >&2
    exit 1
}

log=build-logs/demo/build.log
mkdir -p "$(dirname "$log")"
echo "Building the module, the stand-in kernel and pnmhost into build/ (log: $log)"
# The test command shares build/: configure it as the preset says and build only what the demo runs,
# so neither command leaves the folder in a state the other trips over.
if ! { scripts/install-deps.sh demo && cmake --preset default &&
       cmake --build --preset default -j "$(nproc)" --target pnmhost; } >"$log" 2>&1; then
    cat "$log" >&2
    fail "the build failed; its log is above and in $log"
fi

host=build/pnmhost
out=build/demo
rm -rf "$out"
mkdir -p "$out"

echo
echo "What each sample is (pnmhost info):"
"$host" info samples/*

echo
echo "Each plain file decodes to the same samples as its raw twin (pnmhost decode):"
for plain in samples/*-plain.*; do
    raw=${plain/-plain/}
    plain_line=$("$host" decode "$plain")
    raw_line=$("$host" decode "$raw")
    # The lines differ only in the variant that starts them.
    [ "${plain_line#* }" = "${raw_line#* }" ] \
        || fail "$plain and $raw decode differently: '$plain_line', '$raw_line'"
    samples=${raw_line#*, } digest=${raw_line##* }
    echo "$(basename "$plain") (${plain_line%% *}) and $(basename "$raw") (${raw_line%% *}) decode to the same" \
        "${samples%%,*}, sha256 ${digest:0:16}..."
done

echo
echo "Each sample converted into P1 to P6 in $out (pnmhost convert);" \
    "a colour copy's maxval is its largest sample:"
netpbm=$(command -v pamtopnm || true)
[ -n "$netpbm" ] || echo "(netpbm is not installed, so no outside reader checks the copies)"
maxval_of() { "$host" info --json "$1" | sed -n 's/.*"maxval": \([0-9]*\).*/\1/p'; }
for sample in samples/*; do
    name=$(basename "$sample")
    for variant in P1 P2 P3 P4 P5 P6; do
        copy=$out/${name%.*}.$variant.pnm
        "$host" convert --to "$variant" "$sample" "$copy"
        # pamtopnm reads every row, so a copy that is cut short or malformed fails here.
        if [ -n "$netpbm" ] && ! error=$(pamtopnm "$copy" 2>&1 >/dev/null); then
            fail "netpbm cannot read $copy: $error"
        fi
    done
    colour=$(maxval_of "$out/${name%.*}.P3.pnm")
    [ "$colour" = "$(maxval_of "$out/${name%.*}.P6.pnm")" ] || fail "$name: P3 and P6 copies differ in maxval"
    case $sample in
        *.pbm) became="the colour copies have maxval $colour" ;;
        *) became="maxval $(maxval_of "$sample") became $colour in the colour copies" ;;
    esac
    read_by=${netpbm:+netpbm reads all six copies}
    echo "$name: ${read_by:-six copies written}; $became"
done
