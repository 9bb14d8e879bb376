#!/bin/sh
# Writes the loaders cache that gdk-pixbuf's Debian trigger would write with the loader under test
# installed beside gdk-pixbuf's own loaders: every loader, in the order of their file names.
# Usage: make_cache.sh QUERY_LOADERS LOADER SYSTEM_LOADER_FOLDER OUT [SYSTEM_LOADER_PATTERN]
# QUERY_ENVIRONMENT holds VAR=VALUE words for gdk-pixbuf-query-loaders alone (a sanitizer's
# runtime, which a sanitized loader needs first and the shell's tools do not survive).
set -eu
query=$1 loader=$2 folder=$3 out=$4 pattern=${5:-*.so}
set --
for module in $( (ls "$folder"/$pattern; echo "$loader") | awk -F/ '{print $NF "\t" $0}' \
        | LC_ALL=C sort | cut -f2); do
    set -- "$@" "$module"
done
# shellcheck disable=SC2086
env ${QUERY_ENVIRONMENT:-} "$query" "$@" > "$out.new"
grep -q pnmfilter "$out.new"
mv "$out.new" "$out"
