#!/usr/bin/env bash
# Uses the Windows build's ZIP as an MSVC developer would: a host in C, compiled by clang for the
# MSVC target against the ZIP's headers, is linked by lld-link with the ZIP's imgkernel.lib and
# pnmfilter.lib and nothing but default settings (on 32-bit that includes /SAFESEH, which
# mingw's .dll.a files fail), and copies a file of each depth through the ZIP's DLLs (under the
# emulator). The host needs no C runtime, only kernel32.dll, whose import library is made here
# from the few calls it makes: Debian has no MSVC C runtime, and Wine's import libraries are
# mingw-style objects that /SAFESEH refuses as it refuses mingw's. The host is built twice: by hand,
# and through the ZIP's CMake package.
# Usage: check_msvc_link.sh BUILD_DIR SOURCE_DIR i686|x86_64 EMULATOR...
set -euo pipefail
build=$1 source=$2 arch=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

prefix=$("$source/tests/windows/unpack_zip.sh" "$build" "$work")
for library in imgkernel pnmfilter; do
    [ -f "$prefix/lib/$library.lib" ] || { echo "the ZIP has no lib/$library.lib" >&2; exit 1; }
done

# 64-bit names carry no stdcall decoration.
if [ "$arch" = i686 ]; then
    machine=i386 decoration='&'
else
    machine=i386:x86-64 decoration=''
fi
sed "s/@[0-9]*\$/$decoration/" "$source/tests/windows/kernel32.def" >"$work/kernel32.def"
llvm-dlltool -m "$machine" -k -d "$work/kernel32.def" -l "$work/kernel32.lib"

clang --target="$arch-pc-windows-msvc" -std=c11 -ffreestanding -O2 \
    -Wall -Wextra -Wpedantic -Werror -I"$prefix/include/pnmfilter" \
    -c "$source/tests/windows/msvc_host.c" -o "$work/msvc_host.obj"
lld-link /nologo /out:"$prefix/bin/msvc_host.exe" "$work/msvc_host.obj" \
    "$prefix/lib/imgkernel.lib" "$prefix/lib/pnmfilter.lib" "$work/kernel32.lib"

# The same host through the ZIP's CMake package, with the MSVC-target compiler and lld-link: the
# package must hand such a link the .lib files, not mingw's. The Windows libraries CMake adds by
# default are the one kernel32.lib made here; no C runtime is named.
LIB=$work cmake -S "$source/tests/windows/msvc_cmake" -B "$work/cmake-build" \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=clang \
    -DCMAKE_C_COMPILER_TARGET="$arch-pc-windows-msvc" -DCMAKE_LINKER=lld-link \
    -DCMAKE_C_COMPILER_WORKS=ON -DCMAKE_MSVC_RUNTIME_LIBRARY= -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_STANDARD_LIBRARIES="$work/kernel32.lib" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build"
cp "$work/cmake-build/msvc_host.exe" "$prefix/bin/msvc_cmake_host.exe"
echo "msvc link: 2 passed, 0 failed"

for host in msvc_host msvc_cmake_host; do
    "$source/tests/install/copy_samples.sh" "$source" "$@" "$prefix/bin/$host.exe"
done
