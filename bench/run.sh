#!/usr/bin/env bash
# The benchmark in one command: installs the Debian packages it misses (as root), then times
# pnmhost against the PNM peers. Options go to bench/run.py (--quick, --runs N, --only P5,P6, ...).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make pkg-config libssl-dev hyperfine time netpbm python3-pil imagemagick libstb-dev)
case " $* " in *" --callgrind "*) packages+=(valgrind) ;; esac

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "bench: missing Debian packages: ${missing[*]} (install them as root)" >&2
        exit 1
    fi
    echo "bench: installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

exec /usr/bin/python3 bench/run.py "$@"
