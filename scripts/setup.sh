#!/bin/sh
# Installs the Debian packages the builds and tests need, and only those that are missing.
# Safe to run again: with everything in place it changes nothing and touches no package list.
#
# Besides the list below, every packages.txt of the repository (one package a line, '#'
# comments) adds its own names, so each part declares what it needs; a package is listed once,
# by the part that first needs it (the core's OpenSSL serves the parts above it too).
#
# setup.sh --check only lists what is missing (exit 1 when something is) and installs nothing.
set -eu

check_only=false
case ${1:-} in
    --check) check_only=true ;;
    "") ;;
    *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

repo=$(cd "$(dirname "$0")/.." && pwd)

# What every build and test run uses: the native toolchain, GoogleTest (packaged for the native
# build, as sources for the Windows one), the -posix MinGW compilers of the Windows build (with
# the win32 thread model's runtime for the DLLs clients load), and 32-bit Wine to run its tests. The libraries a part links are in that part's packages.txt.
base_packages="
cmake make g++
libgtest-dev libgmock-dev googletest
g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32
wine wine32:i386
"

# Root runs apt itself; anyone else goes through sudo when there is one.
if [ "$(id -u)" -eq 0 ]; then
    as_root() { "$@"; }
elif command -v sudo >/dev/null 2>&1; then
    as_root() { sudo "$@"; }
else
    echo "setup.sh: must run as root (no sudo found)" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive

# Names from the repository's packages.txt files, comments and blanks dropped.
listed_packages() {
    find "$repo" -maxdepth 3 -name packages.txt -type f \
        -not -path "$repo/.git/*" -not -path "$repo/build/*" | sort | while read -r list; do
        sed -e 's/#.*//' -e 's/[[:space:]]\{1,\}/\n/g' "$list"
    done
}

installed() {
    [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

# The 32-bit Wine needs the i386 architecture before its packages can even be named.
if [ "$(dpkg --print-architecture)" != i386 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    if $check_only; then
        echo "setup.sh: the i386 architecture is missing"
        exit 1
    fi
    echo "setup.sh: adding the i386 architecture"
    as_root dpkg --add-architecture i386
fi

missing=""
for package in $base_packages $(listed_packages); do
    case " $missing " in *" $package "*) continue ;; esac
    installed "$package" || missing="$missing $package"
done

if [ -z "$missing" ]; then
    echo "setup.sh: every package is installed"
    exit 0
fi

if $check_only; then
    echo "setup.sh: missing$missing"
    exit 1
fi

echo "setup.sh: installing$missing"
# Only a missing package needs current lists.
as_root apt-get update -q
# shellcheck disable=SC2086
as_root apt-get install -y -q $missing
