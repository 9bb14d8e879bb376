#!/usr/bin/env bash
# Installs a build into a scratch prefix, then uses it as a host would: a CMake project through
# find_package, the example host through pkg-config, the installed pnmhost on its own, with its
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

# pkg-config names the prefix the tree went to, and links the kernel only: the example host,
# built with its flags alone (and the loader's library), loads the module at run time.
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$prefix/usr" -name pnmfilter.pc)")
[ "$(pkg-config --variable=prefix pnmfilter)" = "$prefix/usr" ]
[[ " $(pkg-config --libs pnmfilter) " == *" -limgkernel "* ]]
[[ " $(pkg-config --libs pnmfilter) " != *" -lpnmfilter "* ]]
# shellcheck disable=SC2046
cc -std=c11 ${CFLAGS:-} "$source/examples/copy_host.c" -o "$prefix/pc-host" ${LDFLAGS:-} \
    $(pkg-config --cflags --libs pnmfilter) -ldl \
    -Wl,-rpath,"$(pkg-config --variable=libdir pnmfilter)"
PNMFILTER_MODULE=$(pkg-config --variable=libdir pnmfilter)/libpnmfilter.so.0 \
    "$prefix/pc-host" "$sample" "$prefix/copy.pgm" P2 >/dev/null
cmp <(pnmtoplainpnm "$sample") <(pnmtoplainpnm "$prefix/copy.pgm")

"$prefix/usr/bin/pnmhost" info --json "$sample" | grep -q '"width": 64'
# The manual page is where man looks for it under the prefix.
page=$(MANWIDTH=80 man -M "$prefix/usr/share/man" pnmhost)
[[ $page == *"describe, decode and convert PNM files"* ]]
echo "install: 4 passed, 0 failed"

"$source/tests/install/check_example.sh" "$prefix/usr" "$source" "$prefix"
