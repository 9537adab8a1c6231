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
# The five build trees and their tests' scratch take several gigabytes: the free space is shown
# after each stage, so a run that fills the disk says so.
disk() { echo "==> disk: $(df -Ph build 2>/dev/null | awk 'NR == 2 { print $4 }') free after $1"; }
mkdir -p build
for preset in native asan win32 win64 fuzz; do
  echo "==> ${preset}: configure and build"
  # Warnings are errors here, as on CI.
  cmake --preset "${preset}" -DPJ_WERROR=ON >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
done
disk "the builds"

status=0
for preset in native asan; do
  echo "==> ${preset}: tests"
  ctest --preset "${preset}" -j "${jobs}" || status=1
done

# The Wine suites of one build share its prefix and server, so each runs serially; the two
# builds have a prefix each, so the two suites run side by side (mostly waiting on Wine's
# process start, not on a core).
echo "==> win32 and win64: tests (side by side; each suite's output follows when it ends)"
ctest --preset win32 > build/win32-tests.log 2>&1 &
win32_suite=$!
ctest --preset win64 > build/win64-tests.log 2>&1 &
win64_suite=$!
wait "${win32_suite}" || status=1
echo "==> win32: tests"
cat build/win32-tests.log
wait "${win64_suite}" || status=1
echo "==> win64: tests"
cat build/win64-tests.log

disk "the Wine suites"

echo "==> fuzz: tests"
ctest --preset fuzz -j "${jobs}" || status=1

# The programs of the native integration suite (those that load the product and the soft drivers
# through the exports) under memcheck: any memory error or definite leak fails the run.
echo "==> native: integration suite under valgrind"
ctest --test-dir build/native -T memcheck -j "${jobs}" \
  --overwrite MemoryCheckCommand="$(command -v valgrind)" \
  --overwrite "MemoryCheckCommandOptions=--error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite" \
  -R '^(integration_|sealkey_logic_tests$)' -E '^integration_native_export_list$' \
  --output-on-failure || status=1
disk "the valgrind pass"
exit "${status}"
