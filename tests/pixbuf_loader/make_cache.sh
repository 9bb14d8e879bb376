#!/bin/sh
# Writes a loaders cache with the loader under test as the only one for PNM, beside gdk-pixbuf's
# other loaders: the cache that README's steps give a machine.
# Usage: make_cache.sh QUERY_LOADERS LOADER SYSTEM_LOADER_FOLDER OUT
set -eu
query=$1 loader=$2 folder=$3 out=$4
set -- "$loader"
for module in "$folder"/*.so; do
    [ "$(basename "$module")" = libpixbufloader-pnm.so ] || set -- "$@" "$module"
done
"$query" "$@" > "$out.new"
grep -q pnmfilter "$out.new"
mv "$out.new" "$out"
