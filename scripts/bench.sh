#!/bin/sh
# Benchmarks of the product library on a soft SKF key: sets up what they need, builds a Release
# tree of their own (build/bench), runs bench/pj_bench for an RSA and an SM2 key in both
# driver-call paths (PJ_DRIVER_CALLS unset/spec and lean), and writes bench/report.md with its
# plot bench/report.svg. Nothing here is a test: speed never fails anything.
#
#   JOBS=n        build jobs (default 4)
#   BENCH_QUICK=1 no wall-time runs (call counts and instructions only)
#   BENCH_REPORT_ONLY=1  only the report and plot again, from the results of the last run
#   BENCH_BEFORE=<git revision>  also the library's own instructions of that revision's library
#                 (built in build/bench-before), for the report's before-and-after columns
#   BENCH_SPLIT_ONLY=1  only the library's share beside the driver's, natively and in both
#                 Windows builds under Wine (Release trees build/bench-win32 and -win64, each run
#                 in a Wine prefix of its architecture), written into its section of
#                 bench/report.md; BENCH_SPLIT_ROUNDS rounds (default 20)
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build/bench
results=$build/results
jobs=${JOBS:-4}

# The repository's packages (Google Benchmark comes with bench/packages.txt), then the tools only
# this script uses, kept out of the test machines' setup: valgrind for the instruction counts
# and gnuplot for the plot.
sh "$repo/scripts/setup.sh"
extras=""
for package in valgrind gnuplot-nox; do
    [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" = "install ok installed" ] || extras="$extras $package"
done
if [ -n "$extras" ]; then
    if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root=sudo; fi
    echo "bench.sh: installing$extras"
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -q $extras
fi

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPJ_BENCH=ON >/dev/null
cmake --build "$build" --target pj_bench -j"$jobs"

bin=$build/bin
work=$build/benchwork
export LD_LIBRARY_PATH="$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
unset PJ_DEBUG_OUTPUT SOFTKEY_LATENCY SOFTKEY_FAIL SOFTKEY_HOSTILE SOFTKEY_CALL_LOG || true

# The library's share of each export beside the soft driver's own time: natively, then each
# Windows build under Wine in a prefix of its own architecture.
split_runs() {
    rounds=${BENCH_SPLIT_ROUNDS:-20}
    cmake --build "$build" --target pj_split_bench -j"$jobs"
    for key in rsa sm2; do
        echo "bench.sh: the library's share natively, $key key"
        "$bin/pj_split_bench" --work="$work-split" --key=$key --rounds="$rounds" \
            --out="$results/split-native-$key.tsv"
    done
    for arch in win32 win64; do
        tree=$repo/build/bench-$arch
        toolchain=$repo/cmake/mingw-i686.cmake
        [ $arch = win64 ] && toolchain=$repo/cmake/mingw-x86_64.cmake
        cmake -S "$repo" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
            -DPJ_BENCH=ON >/dev/null
        cmake --build "$tree" --target pj_split_bench -j"$jobs"
        prefix=$tree/wineprefix
        sh "$repo/tests/wine/prefix.sh" start "$prefix" --arch $arch
        for key in rsa sm2; do
            echo "bench.sh: the library's share under Wine ($arch), $key key"
            WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
                wine "$tree/bin/pj_split_bench.exe" --work="Z:$tree/splitwork" --key=$key \
                --rounds="$rounds" --out="Z:$results/split-$arch-$key.tsv" </dev/null
        done
        sh "$repo/tests/wine/prefix.sh" stop "$prefix"
    done
}

machine_line() {
    {
        uname -srm
        grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //'
        date -u '+%Y-%m-%d %H:%M UTC'
        git -C "$repo" rev-parse --short HEAD 2>/dev/null || true
    } | paste -sd ';' - | sed 's/;/; /g'
}

if [ -n "${BENCH_SPLIT_ONLY:-}" ]; then
    mkdir -p "$results"
    rm -f "$results"/split-*.tsv
    machine_line > "$results/machine.txt"
    split_runs
    python3 "$repo/bench/split_report.py" "$results" "$repo/bench/report.md"
    echo "bench.sh: wrote the library's share into bench/report.md"
    exit 0
fi

if [ -z "${BENCH_REPORT_ONLY:-}" ]; then
rm -rf "$results"
mkdir -p "$results"
machine_line > "$results/machine.txt"
# One run of pj_bench under valgrind; prints "<dump name>\t<own instructions>" to $2.
own_instructions() {
    dumps=$results/callgrind-$1
    mkdir -p "$dumps"
    shift
    out=$1
    shift
    valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$dumps/cg.%p" \
        "$bin/pj_bench" "$@" >"$dumps/log.txt" 2>&1 || { cat "$dumps/log.txt" >&2; return 1; }
    python3 "$repo/bench/callgrind_own.py" "$dumps" > "$out"
}

for key in rsa sm2; do
    for path in spec lean; do
        echo "bench.sh: $key key, $path path"
        PJ_DRIVER_CALLS=$path "$bin/pj_bench" --work="$work" --key=$key --mode=counts \
            --out="$results/counts-$key-$path.tsv"
        pictures=no
        [ $key = rsa ] && pictures=yes
        PJ_DRIVER_CALLS=$path own_instructions "$key-$path" "$results/own-$key-$path.tsv" \
            --work="$work" --key=$key --mode=callgrind --pictures=$pictures --sessions=$pictures \
            --out="$results/ops.txt"
        if [ -z "${BENCH_QUICK:-}" ]; then
            filter='latency2ms/.*'
            [ $key = rsa ] && filter='.*'
            PJ_DRIVER_CALLS=$path "$bin/pj_bench" --work="$work" --key=$key --mode=time \
                --benchmark_filter="$filter" --benchmark_out="$results/time-$key-$path.json" \
                --benchmark_out_format=json >"$results/time-$key-$path.txt"
        fi
    done
    # What debug output costs when it goes somewhere (to a file), default path.
    PJ_DEBUG_OUTPUT=$work-debug.log own_instructions "$key-spec-debug" "$results/own-$key-spec-debug.tsv" \
        --work="$work" --key=$key --mode=callgrind --pictures=no --out="$results/ops.txt"
    rm -f "$work-debug.log"
done

split_runs

if [ -n "${BENCH_BEFORE:-}" ]; then
    before=$repo/build/bench-before
    rm -rf "$before/src"
    mkdir -p "$before/src"
    git -C "$repo" archive "$BENCH_BEFORE" | tar -x -C "$before/src"
    cmake -S "$before/src" -B "$before/build" -DCMAKE_BUILD_TYPE=Release -DPJ_BUILD_TESTS=OFF >/dev/null
    cmake --build "$before/build" --target PJ_DidoRedoDave -j"$jobs"
    git -C "$repo" rev-parse --short "$BENCH_BEFORE" > "$results/before.txt"
    for key in rsa sm2; do
        echo "bench.sh: $key key, the library of $BENCH_BEFORE"
        pictures=no
        [ $key = rsa ] && pictures=yes
        PJ_TEST_PRODUCT_DIR=$before/build/bin own_instructions "$key-before" \
            "$results/own-$key-before.tsv" --work="$work" --key=$key --mode=callgrind --pictures=$pictures \
            --sessions=$pictures --out="$results/ops.txt"
    done
fi

fi

python3 "$repo/bench/report.py" "$results" > "$results/report.md"
if [ -s "$results/picture.dat" ] && command -v gnuplot >/dev/null 2>&1; then
    # Without wall times (BENCH_QUICK) there are no session timings: the first plot alone.
    panels=1
    [ -s "$results/sessions.dat" ] && panels=2
    {
        cat <<PLOT
set terminal svg size $((480 * panels)),420 dynamic font "sans,11"
set output "$results/report.svg"
set multiplot layout 1,$panels
set title "GetSealInfo: own instructions against picture size"
set logscale xy
set xlabel "picture bytes"
set ylabel "instructions"
set key top left
plot "$results/picture.dat" using 1:2 with linespoints title "spec", \
     "" using 1:3 with linespoints title "lean", \
     "" using 1:4 with linespoints title "direct client"
PLOT
        if [ "$panels" = 2 ]; then
            cat <<PLOT
set title "GetSealCount: time against open sessions"
set xlabel "sessions open"
set ylabel "microseconds"
plot "$results/sessions.dat" using 1:2 with linespoints title "spec", \
     "" using 1:3 with linespoints title "lean"
PLOT
        fi
        echo "unset multiplot"
    } | gnuplot
    python3 "$repo/bench/report.py" "$results" > "$results/report.md"
    cp "$results/report.svg" "$repo/bench/report.svg"
fi
python3 "$repo/bench/split_report.py" "$results" "$results/report.md"
cp "$results/report.md" "$repo/bench/report.md"
echo "bench.sh: wrote bench/report.md"
