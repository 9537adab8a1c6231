#!/usr/bin/env bash
# Sets up the machine (packages only where missing), builds the three configurations and runs
# every suite: native, native under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# 32-bit Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
for preset in native asan win32; do
  echo "==> ${preset}: configure and build"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
done

status=0
for preset in native asan win32; do
  echo "==> ${preset}: tests"
  # Wine suites share one prefix and its server; keep them serial.
  if [ "${preset}" = win32 ]; then
    ctest --preset "${preset}" || status=1
  else
    ctest --preset "${preset}" -j "${jobs}" || status=1
  fi
done
exit "${status}"
