#!/usr/bin/env bash
# Sets up the machine (packages only where missing), builds the configurations and runs every
# suite: native, native under AddressSanitizer + UndefinedBehaviorSanitizer, the 32-bit Windows
# build under Wine, the native integration suite again under valgrind, and every fuzz target
# once over its committed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
for preset in native asan win32 fuzz; do
  echo "==> ${preset}: configure and build"
  # Warnings are errors here, as on CI.
  cmake --preset "${preset}" -DPJ_WERROR=ON >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
done

status=0
for preset in native asan win32 fuzz; do
  echo "==> ${preset}: tests"
  # Wine suites share one prefix and its server; keep them serial.
  if [ "${preset}" = win32 ]; then
    ctest --preset "${preset}" || status=1
  else
    ctest --preset "${preset}" -j "${jobs}" || status=1
  fi
done

# The programs of the native integration suite (those that load the product and the soft drivers
# through the exports) under memcheck: any memory error or definite leak fails the run.
echo "==> native: integration suite under valgrind"
ctest --test-dir build/native -T memcheck -j "${jobs}" \
  --overwrite MemoryCheckCommand="$(command -v valgrind)" \
  --overwrite "MemoryCheckCommandOptions=--error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite" \
  -R '^(integration_|sealkey_logic_tests$)' -E '^integration_native_export_list$' \
  --output-on-failure || status=1
exit "${status}"
