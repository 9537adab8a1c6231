#!/usr/bin/env bash
# Sets up the machine, builds what the demo needs and runs it: sealkey, the native library, its
# companions and the soft drivers, in a build tree of their own without the tests (the preset
# demo). The demo makes a folder of its own (a new one under $TMPDIR, or --dir DIR) and says
# where it is and how to remove it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset demo >/dev/null
cmake --build --preset demo -j "${jobs}"

exec build/demo/bin/sealkey demo "$@"
