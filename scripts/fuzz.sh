#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz preset for a while, each over its committed corpus.
#
#   bash scripts/fuzz.sh [seconds per target] [target...]
#
# New inputs go to build/fuzz/work/<target>/ (kept between runs), never into the committed corpus;
# PJ_FUZZ_MERGE=1 merges what was found into tests/fuzz/corpus/<target>/ afterwards (minimised:
# only inputs that add coverage). PJ_FUZZ_JOBS targets run at once (default 2). Crashes are
# written to build/fuzz/work/<target>/crashes/, and the script fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
jobs=${PJ_FUZZ_JOBS:-2}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${jobs}" >/dev/null

bin=build/fuzz/bin
if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < build/fuzz/fuzz_targets.txt
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TMPDIR=${PWD}/build/fuzz/

run_one() {
  local target=$1
  local work=build/fuzz/work/${target}
  mkdir -p "${work}/inputs" "${work}/crashes"
  "${bin}/fuzz_${target}" -max_total_time="${seconds}" -print_final_stats=1 \
    -artifact_prefix="${work}/crashes/" "${work}/inputs" "tests/fuzz/corpus/${target}" \
    >"${work}/log.txt" 2>&1 || true
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "${work}/log.txt" | tail -n 1)
  local found
  found=$(find "${work}/crashes" -type f | wc -l)
  printf '%-18s %12s executions  %s crash(es)\n' "${target}" "${runs:-?}" "${found}"
  if [ "${PJ_FUZZ_MERGE:-0}" = 1 ]; then
    "${bin}/fuzz_${target}" -merge=1 "tests/fuzz/corpus/${target}" "${work}/inputs" >/dev/null 2>&1
  fi
}

pids=()
for target in "${targets[@]}"; do
  run_one "${target}" &
  pids+=("$!")
  if [ "${#pids[@]}" -ge "${jobs}" ]; then
    wait "${pids[0]}"
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "${pid}"; done

if [ -n "$(find build/fuzz/work -path '*/crashes/*' -type f 2>/dev/null)" ]; then
  echo "fuzz.sh: crashes found (build/fuzz/work/<target>/crashes/)" >&2
  exit 1
fi
