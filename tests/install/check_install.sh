#!/usr/bin/env bash
# Installs a build into a scratch prefix, then uses it as a host would: a CMake project through
# find_package, a C program through pkg-config, the installed pnmhost on its own, with its
# manual page, and the example host built from the installed sources.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR; CFLAGS and LDFLAGS build the hosts.
set -euo pipefail
build=$1 source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
sample=$source/samples/gradient.pgm

cmake --install "$build" --prefix "$prefix/usr" >/dev/null
cmake -S "$source/tests/install" -B "$prefix/consumer" -DCMAKE_PREFIX_PATH="$prefix/usr" >/dev/null
cmake --build "$prefix/consumer" >/dev/null
[ "$("$prefix/consumer/consumer" "$sample")" = "1 64x48" ]

export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$prefix/usr" -name pnmfilter.pc)")
# shellcheck disable=SC2046
cc -std=c11 ${CFLAGS:-} "$source/tests/install/consumer.c" -o "$prefix/pc-consumer" ${LDFLAGS:-} \
    $(pkg-config --cflags --libs pnmfilter) \
    -Wl,-rpath,"$(pkg-config --variable=libdir pnmfilter)"
[ "$("$prefix/pc-consumer" "$sample")" = "1 64x48" ]

"$prefix/usr/bin/pnmhost" info --json "$sample" | grep -q '"width": 64'
# The manual page is where man looks for it under the prefix.
page=$(MANWIDTH=80 man -M "$prefix/usr/share/man" pnmhost)
[[ $page == *"describe, decode and convert PNM files"* ]]
echo "install: 4 passed, 0 failed"

"$source/tests/install/check_example.sh" "$prefix/usr" "$source" "$prefix"
