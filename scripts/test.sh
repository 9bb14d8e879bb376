#!/usr/bin/env bash
# Checks the layout of the sources, then builds and runs every test: the native build, the same
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the 32-bit host layout; the threaded
# tests under ThreadSanitizer; then each fuzz target for a minute, the test executables under
# valgrind's memcheck, and the Debian packages, installed in a scratch root; last the Windows
# builds, 32- and 64-bit, each suite under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs

log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "== format"
# The sources stay as .clang-format lays them out.
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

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

# Each Windows build runs its tests under Wine in a throw-away prefix of its build folder, made
# afresh and served by one wine server that stays up for the whole run (one started by a test
# would end between tests); the test discovery of the build runs there too.
windows_start=$SECONDS
prefixes=()
stop_wine() {
    for prefix in "${prefixes[@]}"; do WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; done
    rm -f "$log"
}
trap stop_wine EXIT
for preset in win32 win64; do
    echo "== $preset"
    prefix=$PWD/build-$preset/wine
    [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
    mkdir -p "$prefix"
    prefixes+=("$prefix")
    cmake/wine-run.sh "$prefix" cmd /c exit  # makes the prefix
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$prefix wineserver -p </dev/null >/dev/null 2>&1
    cmake --workflow --preset "$preset" | tee -a "$log"
done
echo "windows: $((SECONDS - windows_start)) s"

# One closing line over the builds' test runs; a failure has stopped the script before.
ran=$(( $(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$log" | paste -sd+) ))
echo "tests: $ran passed, 0 failed"
