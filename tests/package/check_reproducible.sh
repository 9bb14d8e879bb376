#!/usr/bin/env bash
# Builds one commit twice and compares what it ships: the Debian packages (preset package) with
# their libraries and pnmhost, and for 32 and 64-bit Windows the DLLs, pnmhost.exe and the ZIPs
# must be the same bytes. The two builds differ in all that a builder may: one is a clone, the
# other a git archive tarball (no .git), unpacked into a folder of another name and depth; one runs
# with umask 022 in UTC, the other with umask 077 in Tokyo's time zone, minutes later. Neither is
# given SOURCE_DATE_EPOCH: the date comes with the source.
# Usage: check_reproducible.sh SOURCE_DIR [COMMIT]   (COMMIT defaults to HEAD)
set -euo pipefail
source=$(cd "$1" && pwd)
commit=$(git -C "$source" rev-parse "${2:-HEAD}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH

copies=("$work/one" "$work/second/pnmfilter-from-a-tarball")
git clone --quiet --no-checkout "$source" "${copies[0]}"
git -C "${copies[0]}" checkout --quiet "$commit"
mkdir -p "${copies[1]}"
git -C "$source" archive --format=tar.gz -o "$work/source.tar.gz" "$commit"
tar -xzf "$work/source.tar.gz" -C "${copies[1]}"

# build COPY UMASK TZ
build() {
    (
        cd "$1"
        umask "$2"
        export TZ=$3
        cmake --workflow --preset package >/dev/null 2>&1
        for preset in win32 win64; do
            cmake --preset "$preset" -DPNMFILTER_TESTS=OFF >/dev/null
            cmake --build "build-$preset" >/dev/null
            cpack --config "build-$preset/CPackConfig.cmake" >/dev/null
        done
    )
}
build "${copies[0]}" 022 UTC
build "${copies[1]}" 077 Asia/Tokyo

# What each copy ships, by its path inside the copy.
shipped() {
    cd "$1"
    {
        find build-package/packages build-win32/packages build-win64/packages -maxdepth 1 \
            -type f \( -name '*.deb' -o -name '*.ddeb' -o -name '*.zip' \)
        find build-package build-win32 build-win64 -maxdepth 1 -type f \
            \( -name '*.so.*' -o -name '*.dll' -o -name '*.exe' -o -name pnmhost \)
    } | sort
}
files=$(shipped "${copies[0]}")
[ "$files" = "$(shipped "${copies[1]}")" ] || { echo "the copies ship different files" >&2; exit 1; }
# Seven Debian packages (with the gdk-pixbuf loader's two), two ZIPs for each Windows build, the
# libraries and the programs.
[ "$(wc -l <<<"$files")" -eq 20 ] || { echo "not the files expected: $files" >&2; exit 1; }
differ=0
while read -r file; do
    if ! cmp -s "${copies[0]}/$file" "${copies[1]}/$file"; then
        echo "differs: $file" >&2
        differ=$((differ + 1))
    fi
done <<<"$files"
echo "reproducible: $(($(wc -l <<<"$files") - differ)) passed, $differ failed"
[ "$differ" -eq 0 ]
