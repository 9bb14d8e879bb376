#!/usr/bin/env bash
# Builds and runs every test: the native build, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the 32-bit host layout; then each fuzz target for a minute, and
# the test executables under valgrind's memcheck.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs

for preset in default sanitize ilp32; do
    echo "== $preset"
    cmake --workflow --preset "$preset"
done
echo "all test builds passed"

echo "== fuzz"
scripts/fuzz.sh 60
echo "== memcheck"
scripts/memcheck.sh
