#!/usr/bin/env bash
# Builds the Windows packages of one architecture (win32, the default, or win64):
#   build/<arch>-package/package/PJ_DidoRedoDave-<version>-<arch>-runtime.zip
#       the product DLL, its companion stand-ins, README.txt, LICENSE.txt, NOTICE.txt
#   build/<arch>-package/package/PJ_DidoRedoDave-<version>-<arch>-sdk.zip
#       the header, the import library, pkg-config and CMake files, docs/, sealkey.exe and
#       softkey.exe, the soft drivers and provider in testkeys/
#   build/<arch>-package/package/PJ_DidoRedoDave-<version>-<arch>-symbols.zip
#       <file>.debug of every binary of the other two
# All three hold the one folder PJ_DidoRedoDave-<version>-<arch>: unpacked in one place they
# make one tree, where the tools sit beside the DLL. The binaries are stripped and linked to their
# debug files.
#
# Only what the packages hold is built (no tests), in a build tree of its own configured from the
# architecture's preset (win32, win64).
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-win32}
case ${arch} in
    win32|win64) ;;
    *) echo "usage: $0 [win32|win64]" >&2; exit 2 ;;
esac
if ! cmake --list-presets 2>/dev/null | grep -q "\"${arch}\""; then
    echo "package-windows.sh: this tree has no ${arch} preset (CMakePresets.json)" >&2
    exit 2
fi

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
tree=build/${arch}-package
cmake --preset "${arch}" -B "${tree}" -DPJ_BUILD_TESTS=OFF >/dev/null
cmake --build "${tree}" -j "${jobs}"
rm -f "${tree}"/package/*.zip
(cd "${tree}" && cpack -C RelWithDebInfo)
echo "The Windows packages (${arch}):"
ls -l "$PWD/${tree}"/package/*.zip
