#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang, libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for the given number of seconds on its corpus, side by
# side. Exits non-zero when a target finds a crash, a leak, a hang or a broken check; the input is
# kept in fuzz/out/.
# Usage: scripts/fuzz.sh [SECONDS]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/environment.sh
. scripts/environment.sh

seconds=${1:-60}
build=build-fuzz
out=fuzz/out
targets=(info_load_fuzzer save_roundtrip_fuzzer host_requests_fuzzer)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

/usr/bin/python3 fuzz/make_corpus.py "$out/seeds"
mkdir -p "$out/artifacts"

# The working corpus grows from run to run; the seeds, and for loading the hostile files with
# every crash found so far, are read alongside it.
run() {
    local target=$1 name=${1%_fuzzer}
    local options=() corpora=("$out/corpus/$name" "$out/seeds/$name")
    if [ "$name" = info_load ]; then
        options=(-dict=fuzz/pnm.dict)
        corpora+=(tests/hostile)
    fi
    mkdir -p "${corpora[0]}"
    "$build/fuzz/$target" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/artifacts/$name-" \
        "${options[@]}" "${corpora[@]}" >"$out/$name.log" 2>&1
}

pids=()
for target in "${targets[@]}"; do
    run "$target" &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    name=${targets[$i]%_fuzzer}
    if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name.log")
        echo "$name: ${runs:-?} executions in ${seconds} s, no finding"
    else
        failed=1
        echo "$name: FINDING (log: $out/$name.log)" >&2
        grep -E 'ERROR|broken|SUMMARY|Test unit written' "$out/$name.log" | head -20 >&2 || true
    fi
done
exit "$failed"
