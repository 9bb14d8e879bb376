#!/usr/bin/env bash
# Builds and runs every test: the native build, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the 32-bit host layout; the threaded tests under
# ThreadSanitizer; then each fuzz target for a minute, the test executables under valgrind's
# memcheck, and the Debian packages, installed in a scratch root.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# tsan builds everything but runs only the tests labelled threads.
for preset in default sanitize ilp32 tsan; do
    echo "== $preset"
    cmake --workflow --preset "$preset" | tee -a "$log"
done

echo "== fuzz"
scripts/fuzz.sh 60
echo "== memcheck"
scripts/memcheck.sh
echo "== packages"
tests/package/check_packages.sh .

# One closing line over the builds' test runs; a failure has stopped the script before.
ran=$(( $(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$log" | paste -sd+) ))
echo "tests: $ran passed, 0 failed"
