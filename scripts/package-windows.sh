#!/usr/bin/env bash
# Builds the Windows package: build/win32-package/package/PJ_DidoRedoDave-<version>-win32.zip
# with PJ_DidoRedoDave.dll, its import library and header, the companion stand-ins, sealkey.exe,
# softkey.exe, the soft drivers and a README for Windows integrators. The binaries are stripped;
# each one's debug information is beside it as <file>.debug.
#
# Only what the package holds is built (no tests), in a build tree of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset win32-package >/dev/null
cmake --build --preset win32-package -j "${jobs}"
(cd build/win32-package && cpack -C RelWithDebInfo)
echo "The Windows package: $(ls "$PWD"/build/win32-package/package/*.zip)"
