#!/usr/bin/env bash
# Runs the test executables once under valgrind's memcheck, from a plain Debug build (preset
# memcheck): any invalid access, use of uninitialised memory or leak fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/environment.sh
. scripts/environment.sh

build=build-memcheck
tests=(unit_tests hardening_tests kernel_tests)

cmake --preset memcheck >/dev/null
cmake --build --preset memcheck -j "$(nproc)"

# GoogleTest names a parameterised case by printing its record byte by byte, padding included.
suppressions=$build/gtest.supp
for kind in Cond Value8; do
    printf '{\n  gtest-prints-padding-%s\n  Memcheck:%s\n  ...\n  fun:%s\n}\n' \
        "$kind" "$kind" _ZN7testing8internal20PrintBytesInObjectToEPKhmPSo
done >"$suppressions"

# The executables run side by side, each with its own log.
pids=()
for test in "${tests[@]}"; do
    valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
        --errors-for-leak-kinds=definite,indirect --suppressions="$suppressions" --quiet \
        "$build/tests/$test" --gtest_brief=1 >"$build/$test.memcheck.log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!tests[@]}"; do
    if wait "${pids[$i]}"; then
        echo "memcheck ${tests[$i]}: clean"
    else
        failed=1
        echo "memcheck ${tests[$i]}: FAILED" >&2
        cat "$build/${tests[$i]}.memcheck.log" >&2
    fi
done
exit "$failed"
