#!/usr/bin/env bash
# Sets up the machine, builds the native library and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset native >/dev/null
cmake --build --preset native -j "${jobs}"

exec build/native/bin/sealkey demo "$@"
