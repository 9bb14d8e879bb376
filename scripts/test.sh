#!/usr/bin/env bash
# Checks the layout of the sources, then builds and runs every test: the native build, the same
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the 32-bit host layout; the threaded
# tests under ThreadSanitizer; then each fuzz target for a minute, the test executables under
# valgrind's memcheck, the Debian packages, installed in a scratch root, and two builds of one
# commit compared byte for byte; last the Windows builds, 32- and 64-bit, each suite under Wine.
#
# Every stage runs, whatever the ones before it gave; each one's output goes to the terminal and to
# build-logs/test/STAGE.log. The run ends with a table of the stages, what went wrong in each one
# that failed, and one line of totals; it exits 1 when any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test || exit 1
jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs

logs=build-logs/test
rm -rf "$logs"
mkdir -p "$logs"
stages=()
declare -A result passed failed seconds

# The counts a stage's log reports: ctest's tally where it ran ctest (a failed test's own output,
# shown above the tally, may hold lines of counts of its own), otherwise the "NAME: N passed,
# M failed" lines of the checks and the fuzz and memcheck scripts' one line per target.
count_passed_failed() {
    awk '
        /tests passed, [0-9]+ tests? failed out of [0-9]+$/ { f = $(NF-5); cp += $NF - f; cq += f; ct = 1 }
        /: [0-9]+ passed, [0-9]+ failed$/ { p += $(NF-3); q += $(NF-1) }
        /^[a-z_]+: .* no finding$/ || /^memcheck .*: clean$/ { p++ }
        /^[a-z_]+: FINDING/ || /^memcheck .*: FAILED$/ { q++ }
        END { if (ct) print cp, cq; else print p + 0, q + 0 }' "$1"
}

# stage NAME COMMAND...: runs COMMAND as one stage of the run.
stage() {
    local name=$1 log=$logs/$1.log start=$SECONDS status p q
    shift
    echo "== $name"
    "$@" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    read -r p q < <(count_passed_failed "$log")
    # A stage that failed without a count of its own (a build error, say) counts as one failure.
    if [ "$status" -ne 0 ] && [ "$q" -eq 0 ]; then q=1; fi
    if [ "$status" -eq 0 ] && [ "$p" -eq 0 ] && [ "$q" -eq 0 ]; then p=1; fi
    stages+=("$name")
    result[$name]=$([ "$status" -eq 0 ] && echo passed || echo FAILED)
    passed[$name]=$p failed[$name]=$q seconds[$name]=$((SECONDS - start))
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
# afresh and served by one wine server that stays up for the whole stage (one started by a test
# would end between tests); the test discovery of the build runs there too. A stage runs in a
# subshell of its own (the pipe into tee), so the server is stopped when that subshell ends.
windows_suite() {
    local preset=$1 prefix=$PWD/build-$1/wine
    [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null
    rm -rf "$prefix"
    mkdir -p "$prefix"
    # shellcheck disable=SC2064 # the prefix is fixed now
    trap "WINEPREFIX='$prefix' wineserver -k 2>/dev/null" EXIT
    cmake/wine-run.sh "$prefix" cmd /c exit || return 1 # makes the prefix
    WINEPREFIX=$prefix wineserver -k 2>/dev/null
    WINEPREFIX=$prefix wineserver -p </dev/null >/dev/null 2>&1
    # The first program under a new server starts Wine's session (its services and the rest) while
    # it runs; a test started beside it may fail to load its own DLLs. So the session is started
    # here, before the build's test discovery and the tests.
    cmake/wine-run.sh "$prefix" cmd /c exit || return 1
    cmake --workflow --preset "$preset"
}

stage format check_format
# tsan builds everything but runs only the tests labelled threads.
for preset in default sanitize ilp32 tsan; do
    stage "$preset" cmake --workflow --preset "$preset"
done
stage fuzz scripts/fuzz.sh 60
stage memcheck scripts/memcheck.sh
stage packages tests/package/check_packages.sh .
stage reproducible tests/package/check_reproducible.sh .
for preset in win32 win64; do
    stage "$preset" windows_suite "$preset"
done

# What went wrong in each failed stage, picked from its log: the failed tests, sanitizer and
# fuzzer reports, lintian's errors and warnings, compiler errors.
for name in "${stages[@]}"; do
    [ "${result[$name]}" = passed ] && continue
    echo
    echo "== $name failed (whole log: $logs/$name.log)"
    digest=$logs/$name.digest
    {
        grep -E 'ERROR: [A-Za-z]*Sanitizer|runtime error:|SUMMARY:|FINDING|^[EW]: |error:|lacks|does not' \
            "$logs/$name.log" | head -n 40
        grep -E -A 40 'The following tests FAILED' "$logs/$name.log"
    } >"$digest"
    if [ -s "$digest" ]; then cat "$digest"; else tail -n 20 "$logs/$name.log"; fi
done

echo
total_passed=0 total_failed=0 any_failed=0
printf '%-10s %-7s %7s %7s %8s\n' stage result passed failed seconds
for name in "${stages[@]}"; do
    printf '%-10s %-7s %7d %7d %8d\n' "$name" "${result[$name]}" "${passed[$name]}" \
        "${failed[$name]}" "${seconds[$name]}"
    total_passed=$((total_passed + passed[$name]))
    total_failed=$((total_failed + failed[$name]))
    [ "${result[$name]}" = passed ] || any_failed=1
done
echo "tests: $total_passed passed, $total_failed failed"
exit "$any_failed"
