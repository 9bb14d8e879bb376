#!/usr/bin/env bash
# Checks the layout of the sources, then builds and runs every test: the native build, the same
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the 32-bit host layout; the threaded
# tests under ThreadSanitizer; then each fuzz target for a minute, the test executables under
# valgrind's memcheck, the Debian packages, installed in a scratch root, and two builds of one
# commit compared byte for byte; the Windows builds, 32- and 64-bit, each suite under Wine; last
# the fresh machine (scripts/fresh-machine.sh): a new Debian root with git only, where the demo,
# each stage's packages and presets and the Windows tests of names and text must pass in a root
# login's bare environment (PNMFILTER_FRESH=whole: the demo and this whole command there).
#
# Every stage runs, whatever the ones before it gave; each one's output goes to the terminal and to
# build-logs/test/STAGE.log. The run ends with a table of the stages (tests passed, failed and
# skipped, seconds), what went wrong in each one that failed, and one line of totals; it exits 1
# when any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/environment.sh
. scripts/environment.sh

scripts/install-deps.sh test || exit 1
jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs

logs=build-logs/test
rm -rf "$logs"
mkdir -p "$logs"
stages=()
declare -A result passed failed skipped seconds

# The counts a stage's log reports, as "passed failed skipped": ctest's tallies where it ran ctest
# (a failed test's own output, shown above the tally, may hold lines of counts of its own), less
# the tests it lists as skipped, which it counts as passed, and those it did not run (disabled),
# which it leaves out; otherwise the "NAME: N passed, M failed" lines of the checks and the fuzz
# and memcheck scripts' one line per target. A whole test command run inside another (the fresh
# machine's) is counted by its closing line. Checks a Python suite skipped, and the steps of the
# fresh machine, add to either.
count_tests() {
    awk '
        /tests passed, [0-9]+ tests? failed out of [0-9]+$/ { f = $(NF-5); cp += $NF - f; cq += f; ct = 1 }
        /^The following tests did not run:$/ { listing = 1; next }
        listing && /^\t *[0-9]+ - .* \(Skipped\)$/ { s++; cp--; next }
        listing && /^\t *[0-9]+ - .* \([A-Za-z ]+\)$/ { s++; next }
        { listing = 0 }
        /^tests: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$/ { tp = $2; tq = $4; ts = $6; tt = 1 }
        /: [0-9]+ passed, [0-9]+ failed$/ { p += $(NF-3); q += $(NF-1) }
        /^[a-z_]+: .* no finding$/ || /^memcheck .*: clean$/ { p++ }
        /^[a-z_]+: FINDING/ || /^memcheck .*: FAILED$/ { q++ }
        /^python: skipped/ { s++ }
        /^fresh: passed: / { fp++ }
        /^fresh: FAILED: / { fq++ }
        END {
            if (tt) { p = tp; q = tq; s += ts } else if (ct) { p = cp; q = cq }
            print p + fp, q + fq, s + 0
        }' "$1"
}

# workflow PRESET: the preset's workflow, then the checks its Python suites skipped, which ctest
# saw only in their output.
workflow() {
    local status build=build-$1
    [ "$1" = default ] && build=build
    cmake --workflow --preset "$1"
    status=$?
    grep -h '^skipped' "$build/Testing/Temporary/LastTest.log" 2>/dev/null | sed 's/^/python: /'
    return "$status"
}

# stage NAME COMMAND...: runs COMMAND as one stage of the run.
stage() {
    local name=$1 log=$logs/$1.log start=$SECONDS status p q s
    shift
    echo "== $name"
    "$@" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    read -r p q s < <(count_tests "$log")
    # A stage that failed without a count of its own (a build error, say) counts as one failure.
    if [ "$status" -ne 0 ] && [ "$q" -eq 0 ]; then q=1; fi
    if [ "$status" -eq 0 ] && [ "$p" -eq 0 ] && [ "$q" -eq 0 ]; then p=1; fi
    stages+=("$name")
    result[$name]=$([ "$status" -eq 0 ] && echo passed || echo FAILED)
    passed[$name]=$p failed[$name]=$q skipped[$name]=$s seconds[$name]=$((SECONDS - start))
}

# The sources stay as .clang-format lays them out: one count per file.
check_format() {
    local total bad
    total=$(git ls-files '*.c' '*.cpp' '*.h' | wc -l)
    bad=$(git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror 2>&1 \
        | tee /dev/stderr | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u | wc -l)
    echo "format: $((total - bad)) passed, $bad failed"
    [ "$bad" -eq 0 ]
}

# Each Windows build runs its tests under Wine in a throw-away prefix of its build folder, made
# afresh, with the session started and one server up for the whole stage. A stage runs in a
# subshell of its own (the pipe into tee), so the server is stopped when that subshell ends.
windows_suite() {
    local preset=$1 prefix=$PWD/build-$1/wine
    # shellcheck disable=SC2064 # the prefix is fixed now
    trap "WINEPREFIX='$prefix' wineserver -k 2>/dev/null" EXIT
    scripts/wine-prefix.sh "$prefix" || return 1
    workflow "$preset"
}

stage format check_format
# tsan builds everything but runs only the tests labelled threads.
for preset in default sanitize ilp32 tsan; do
    stage "$preset" workflow "$preset"
done
stage fuzz scripts/fuzz.sh 60
stage memcheck scripts/memcheck.sh
stage packages tests/package/check_packages.sh .
stage reproducible tests/package/check_reproducible.sh .
for preset in win32 win64; do
    stage "$preset" windows_suite "$preset"
done
# A fresh Debian root with git only: the demo, each stage's packages and presets, the Windows tests
# of names and text (PNMFILTER_FRESH=whole: the demo and this whole command).
stage fresh scripts/fresh-machine.sh

# What went wrong in each failed stage, picked from its log: the failed tests with their
# assertions (GoogleTest's Failure lines and what was expected and seen, a Python check's FAILED
# line or its assertion), sanitizer and fuzzer reports, lintian's errors and warnings, compiler
# errors, the fresh machine's failed step.
digest() {
    awk '
        /: Failure$/ || /^[A-Za-z]:.*\([0-9]+\): error: / { failure = 8 }
        /^\[  FAILED  \]/ || /^\[       OK \]/ { failure = 0 }
        failure > 0 { print; failure--; next }
        /^ *File ".*", line [0-9]+/ { frame = $0; next }
        /^[A-Za-z.]*(Error|Exception)(: |$)/ { if (frame != "") print frame; print; frame = ""; next }
        /^FAILED: / || /^fresh: FAILED: / { print; next }
        /ERROR: [A-Za-z]*Sanitizer|runtime error:|SUMMARY:|FINDING|^[EW]: |error:|lacks|does not/ {
            print
        }' "$1" | head -n 60
    grep -E -A 40 'The following tests FAILED' "$1"
}
for name in "${stages[@]}"; do
    [ "${result[$name]}" = passed ] && continue
    echo
    echo "== $name failed (whole log: $logs/$name.log)"
    digest "$logs/$name.log" >"$logs/$name.digest"
    if [ -s "$logs/$name.digest" ]; then cat "$logs/$name.digest"; else tail -n 20 "$logs/$name.log"; fi
done

echo
total_passed=0 total_failed=0 total_skipped=0 any_failed=0 width=5
for name in "${stages[@]}"; do [ ${#name} -gt $width ] && width=${#name}; done
printf '%-*s %-7s %7s %7s %7s %8s\n' "$width" stage result passed failed skipped seconds
for name in "${stages[@]}"; do
    printf '%-*s %-7s %7d %7d %7d %8d\n' "$width" "$name" "${result[$name]}" "${passed[$name]}" \
        "${failed[$name]}" "${skipped[$name]}" "${seconds[$name]}"
    total_passed=$((total_passed + passed[$name]))
    total_failed=$((total_failed + failed[$name]))
    total_skipped=$((total_skipped + skipped[$name]))
    [ "${result[$name]}" = passed ] || any_failed=1
done
echo "tests: $total_passed passed, $total_failed failed, $total_skipped skipped"
exit "$any_failed"
