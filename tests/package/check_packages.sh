#!/usr/bin/env bash
# Builds the Debian packages (preset package), checks what each holds and depends on, runs lintian
# over them, checks their binaries' hardening and debug links, their symbols file and the
# libraries' ABI against the stored baseline (tests/package/update_abi.sh stores a new one), then
# unpacks them into a scratch root: pnmhost from the runtime and tools packages alone must give
# the build's own results, gdk-pixbuf must load through the loader package's loader, and the
# example host must build from the development package and run.
# Usage: check_packages.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
build=$source/build-package
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

cmake --workflow --preset package --fresh >/dev/null
cd "$build/packages"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
runtime=libpnmfilter0_${version}_$arch.deb
dev=libpnmfilter-dev_${version}_$arch.deb
tools=pnmfilter-tools_${version}_$arch.deb
pixbuf=pnmfilter-gdk-pixbuf_${version}_$arch.deb
debug_packages=(libpnmfilter0-dbgsym_${version}_$arch.ddeb
                pnmfilter-tools-dbgsym_${version}_$arch.ddeb
                pnmfilter-gdk-pixbuf-dbgsym_${version}_$arch.ddeb)
passed=0

# Each package holds at least these paths (and its copyright file); a path may be a pattern.
contains() {
    local package=$1 listing
    shift
    listing=$(dpkg-deb -c "$package" | awk '{print $6}')
    for path in "$@" "./usr/share/doc/${package%%_*}/copyright"; do
        grep -qx "$path" <<<"$listing" || { echo "$package lacks $path" >&2; exit 1; }
    done
    passed=$((passed + 1))
}
lib=./usr/lib/$multiarch
contains "$runtime" "$lib/libpnmfilter.so.0" "$lib/libimgkernel.so.0"
contains "$dev" ./usr/include/pnmfilter/filter/filter.h ./usr/include/pnmfilter/filter/status.h \
    ./usr/include/pnmfilter/host/bitmap.h ./usr/include/pnmfilter/host/kernel.h \
    "$lib/libpnmfilter.so" "$lib/libimgkernel.so" "$lib/pkgconfig/pnmfilter.pc" \
    "$lib/cmake/pnmfilter/pnmfilterConfig.cmake" ./usr/share/doc/libpnmfilter-dev/examples/copy_host.c
contains "$tools" ./usr/bin/pnmhost ./usr/share/man/man1/pnmhost.1.gz
loaders=$lib/gdk-pixbuf-2.0/2.10.0/loaders
contains "$pixbuf" "$loaders/libpixbufloader-pnmfilter.so"

# The link names belong to the development package only; the runtime package ships no headers.
if dpkg-deb -c "$runtime" | awk '{print $6}' | grep -E '\.so$|/include/'; then
    echo "$runtime holds development files" >&2
    exit 1
fi

# Versions from the header. pnmhost loads libcrypto only when it computes a digest, so no tool sees
# that it needs the package that holds it.
soname=$(grep -ao 'libcrypto\.so\.[0-9]*' "$build/pnmhost" | head -n 1)
crypto=$(dpkg-query -S "/usr/lib/$multiarch/$soname" | cut -d: -f1)
depends() {
    local package=$1 wanted=$2
    dpkg-deb -f "$package" Depends | tr ',' '\n' | sed 's/^ *//' | grep -qx "$wanted" \
        || { echo "$package does not depend on $wanted" >&2; exit 1; }
}
depends "$dev" "libpnmfilter0 (= $version)"
depends "$tools" "libpnmfilter0 (= $version)"
depends "$tools" "$crypto"
depends "$pixbuf" "libpnmfilter0 (= $version)"
passed=$((passed + 1))

# No installed binary carries a RUNPATH or RPATH: the libraries are on the loader's path.
for package in "$runtime" "$tools" "$pixbuf"; do
    dpkg-deb -x "$package" "$root/run"
done
while read -r binary; do
    if readelf -d "$binary" | grep -E 'RUNPATH|RPATH'; then
        echo "$binary carries a search path" >&2
        exit 1
    fi
done < <(find "$root/run" -type f \( -name '*.so*' -o -path '*/bin/*' \))
passed=$((passed + 1))

# Every binary is stripped down to a link to its debug file, which its -dbgsym package holds
# under its build ID, and of the compiler's .comment section; and it is built hardened. No file linked on this system can carry the
# control-flow marking, as the C library's start files lack it (-fcf-protection is on all the
# same); nor can the kernel's and the gdk-pixbuf loader's few libc calls be fortified, as each
# writes into a buffer whose size only the caller knows.
for package in "${debug_packages[@]}"; do
    dpkg-deb -x "$package" "$root/debug"
done
while read -r binary; do
    id=$(readelf -n "$binary" | sed -n 's/.*Build ID: //p')
    sections=$(readelf -S "$binary")
    if grep -q ' \.debug_' <<<"$sections" || ! grep -q gnu_debuglink <<<"$sections" \
        || [ ! -f "$root/debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ]; then
        echo "$binary is not stripped down to its debug link and build ID $id" >&2
        exit 1
    fi
    if readelf -S "$binary" | grep -q ' \.comment'; then
        echo "$binary keeps the compiler's .comment section" >&2
        exit 1
    fi
    options=(--nocfprotection)
    [[ $binary == */libimgkernel.so* || $binary == */libpixbufloader-* ]] \
        && options+=(--nofortify)
    hardening-check "${options[@]}" "$binary" >"$root/hardening.log" \
        || { cat "$root/hardening.log" >&2; exit 1; }
done < <(find "$root/run" -type f \( -name '*.so*' -o -path '*/bin/*' \))
passed=$((passed + 1))

# The library and development packages, and their debug packages, install side by side with
# another architecture's; every package names its source and the project's home.
for package in "$runtime" "$dev" "$pixbuf" "${debug_packages[0]}" "${debug_packages[2]}"; do
    [ "$(dpkg-deb -f "$package" Multi-Arch)" = same ] \
        || { echo "$package is not Multi-Arch: same" >&2; exit 1; }
done
for package in "$runtime" "$dev" "$tools" "$pixbuf" "${debug_packages[@]}"; do
    [ "$(dpkg-deb -f "$package" Source)" = pnmfilter ] \
        || { echo "$package names no source" >&2; exit 1; }
done
for package in "$runtime" "$dev" "$tools" "$pixbuf"; do
    [[ $(dpkg-deb -f "$package" Homepage) == https://* ]] \
        || { echo "$package names no home page" >&2; exit 1; }
done
passed=$((passed + 1))

# The symbols file lists exactly what the libraries export, and the libraries' ABI is the stored
# one: a change to either fails here until tests/package/update_abi.sh stores it on purpose.
dpkg-deb -x "$runtime" "$root/symbols"
dpkg-deb --ctrl-tarfile "$runtime" | tar -x -O ./symbols >"$root/symbols.shipped"
dpkg-gensymbols -plibpnmfilter0 -P"$root/symbols" -v"$version" -c4 -I"$root/symbols.shipped" \
    -O"$root/symbols.made" >"$root/symbols.log" 2>&1 || { cat "$root/symbols.log" >&2; exit 1; }
cmp "$root/symbols.shipped" "$source/cmake/debian/symbols"
for library in libpnmfilter libimgkernel; do
    abidiff "$source/tests/abi/$library.abi" "$build/$library.so.$version" >"$root/abi.log" \
        || { echo "$library: the ABI differs from tests/abi/$library.abi" >&2
             cat "$root/abi.log" >&2; exit 1; }
done
passed=$((passed + 1))

# A Debian build adds its own flags (dpkg-buildflags --export=sh): CPPFLAGS reach every compile
# with CXXFLAGS (the packages build no C), LDFLAGS every link.
(cd "$source" && CFLAGS=-DBUILDER_CFLAGS CXXFLAGS=-DBUILDER_CXXFLAGS CPPFLAGS=-DBUILDER_CPPFLAGS \
    LDFLAGS=-Wl,--build-id=sha1 cmake --preset package -B "$root/flags" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null)
compiles=$(grep -c '"command": ' "$root/flags/compile_commands.json")
flagged=$(grep '"command": ' "$root/flags/compile_commands.json" \
    | grep -- "-DBUILDER_CXXFLAGS " | grep -c -- "-DBUILDER_CPPFLAGS ")
[ "$compiles" -gt 0 ] && [ "$flagged" -eq "$compiles" ] \
    || { echo "$flagged of $compiles files compile with the builder's flags" >&2; exit 1; }
grep -q -- "-Wl,--build-id=sha1" "$root/flags/CMakeFiles/pnmfilter.dir/link.txt" \
    || { echo "the module links without the builder's LDFLAGS" >&2; exit 1; }
passed=$((passed + 1))

lintian_log=$root/lintian.log
lintian --fail-on warning "$runtime" "$dev" "$tools" "$pixbuf" "${debug_packages[@]}" >"$lintian_log" 2>&1 \
    || { cat "$lintian_log" >&2; exit 1; }
passed=$((passed + 1))

# Installed pnmhost, with only the runtime and tools packages, against the build's own.
export LD_LIBRARY_PATH=$root/run/usr/lib/$multiarch
for sample in gradient.pgm pattern.ppm dither.pbm; do
    input=$source/samples/$sample
    [ "$("$root/run/usr/bin/pnmhost" decode "$input")" = "$("$build/pnmhost" decode "$input")" ]
    "$root/run/usr/bin/pnmhost" convert --to P2 "$input" "$root/installed.pgm"
    "$build/pnmhost" convert --to P2 "$input" "$root/built.pgm"
    cmp "$root/installed.pgm" "$root/built.pgm"
done
passed=$((passed + 1))

# The installed loader finds the installed module, and a real client loads through it.
"/usr/lib/$multiarch/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders" \
    "$root/run/$loaders/libpixbufloader-pnmfilter.so" >"$root/loaders.cache"
GDK_PIXBUF_MODULE_FILE=$root/loaders.cache gdk-pixbuf-thumbnailer -s 32 \
    "$source/samples/pattern.ppm" "$root/thumbnail.png"
pngtopnm "$root/thumbnail.png" | pamfile | grep -q '32 by 24' \
    || { echo "the installed loader gave no thumbnail" >&2; exit 1; }
passed=$((passed + 1))

dpkg-deb -x "$dev" "$root/run"
echo "packages: $passed passed, 0 failed"
unset LD_LIBRARY_PATH
"$source/tests/install/check_example.sh" "$root/run/usr" "$source" "$root"
