#!/usr/bin/env bash
# Sets up the machine, builds the native library and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset native >/dev/null
cmake --build --preset native -j "${jobs}"

if [ -x build/native/bin/sealkey ]; then
  exec build/native/bin/sealkey demo "$@"
fi

# Until the command-line client exists: a smoke check of the built library through its exports.
ctest --preset native -R integration_exports_tests
