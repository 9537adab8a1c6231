#!/usr/bin/env bash
# Sets up the machine (packages only where missing), builds the configurations and runs every
# suite: native, native under AddressSanitizer + UndefinedBehaviorSanitizer, the 32-bit and the
# 64-bit Windows builds under Wine (each in a prefix of its own architecture), the native
# integration suite again under valgrind, and every fuzz target once over its committed corpus.
# The packages are tested inside the native and win32 suites (tests/packaging: the Debian
# packages through lintian, the Windows zips made from the win32 tree, version resources, the
# DLL's imports, man pages, completion), with what they need (lintian, help2man, man-db)
# installed by the setup from the parts' packages.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
for preset in native asan win32 win64 fuzz; do
  echo "==> ${preset}: configure and build"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
done

status=0
for preset in native asan win32 win64 fuzz; do
  echo "==> ${preset}: tests"
  # The Wine suites of a build share one prefix and its server; keep them serial.
  if [ "${preset}" = win32 ] || [ "${preset}" = win64 ]; then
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
