#!/usr/bin/env bash
# Builds the benchmarks (Release, the bench preset) and runs them: the call
# path, locks, scaling and simulation against the floor host
# (rovesk-bench-calls), the sparse solvers (rovesk-bench-solvers), a pwl's
# breaks as its points grow (rovesk-bench-sources) and the support library
# (rovesk-bench-support); each prints its ratio tables after its runs. Then
# udm-host simulate against ngspice on the many-cell network (the electrical
# analogue, in batch mode), per step.
#
#   scripts/bench.sh                            everything
#   scripts/bench.sh --benchmark_filter=call/   arguments go to every executable
#                                               (and leave out ngspice)
#
# ROVESK_BENCH_BUILD        build directory (default build/bench)
# ROVESK_BENCH_REPETITIONS  repetitions whose medians count (default 9)
# ROVESK_BENCH_CPU          the core every run is pinned to (default: the last
#                           one this process may use; "none" to leave it free)
# ROVESK_BENCH_SPICE        1 or 0: the comparison with ngspice (default: 1
#                           unless arguments are given)
# ROVESK_BENCH_CELLS        the cell counts of that comparison
#                           (default "1000 10000 100000")
# Not part of the tests: the figures are ratios, never pass or fail.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

build=${ROVESK_BENCH_BUILD:-build/bench}
repetitions=${ROVESK_BENCH_REPETITIONS:-9}
spice=${ROVESK_BENCH_SPICE:-$([ $# -eq 0 ] && echo 1 || echo 0)}
cells=${ROVESK_BENCH_CELLS:-1000 10000 100000}
packages=("${BUILD_PACKAGES[@]}" libbenchmark-dev)
if [ "$spice" = 1 ]; then
    packages+=(ngspice)
fi
ensure_packages "${packages[@]}"

cmake --preset bench -B "$build" >/dev/null
cmake --build "$build"

# One core for every run, so that a run does not move between cores and
# caches mid-way; the last one allowed, which a desktop or a build is least
# likely to take first.
pin=()
cpu=${ROVESK_BENCH_CPU:-$(taskset -cp $$ 2>/dev/null | sed 's/.*: *//; s/.*[,-]//' || true)}
if [ "$cpu" != none ] && [ -n "$cpu" ] && command -v taskset >/dev/null; then
    pin=(taskset -c "$cpu")
fi

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "pinned to: ${pin[*]:-no core}; $repetitions repetitions, run in random interleaved order"
for executable in rovesk-bench-calls rovesk-bench-solvers rovesk-bench-sources rovesk-bench-support; do
    echo "=== $executable ==="
    "${pin[@]}" "$build/bin/$executable" --benchmark_repetitions="$repetitions" \
        --benchmark_enable_random_interleaving=true "$@"
done
[ "$spice" = 1 ] || exit 0

# ---------------------------------------------------------------------------
# udm-host simulate against ngspice, per step without set-up.
#
# The same network in both: per cell a mass of 1 kg on a spring of 100 N/m and
# a damper of 2 N s/m, held by a ground instance, and a 10 N force on the mass
# from t = 0. Its electrical analogue (velocity as voltage, force as current):
# the mass a capacitor of 1 F to ground, the spring an inductor of 1/100 H,
# the damper a resistor of 1/2 ohm, the ground a 0 V source whose current is
# the ground's force, the force a 10 A current source. Both from rest, backward
# Euler (ngspice: Gear of order 1) at the fixed step of 1 ms; ngspice's
# truncation-error control is switched off (trtol), so that it keeps to the
# step instead of cutting it, and it saves one current only, as udm-host
# records nothing without --csv.
#
# Each is run twice, to a short and a long stop time: the difference of the two
# wall times over the difference of the steps is the time of a step without
# loading, set-up and factorisation. ngspice's steps are counted from its own
# report (it starts with a few shorter steps).
echo "=== udm-host simulate against ngspice ==="
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
host=$build/bin/udm-host
library=$build/bin/Rovesk.so
step=1m

write_networks() {  # cells: writes $work/cells-N.net and $work/cells-N.cir (without analysis)
    awk -v n="$1" 'BEGIN {
        for (i = 0; i < n; i++) {
            printf "mass M%d %d 1\nspring K%d %d %d 100\ndamper D%d %d %d 2\n", i, 2*i+1, i, 2*i+1, 2*i+2, i, 2*i+1, 2*i+2
            printf "component G%d $LIBRARY GND=%d Nul=0\nforce P%d %d 0 step 10 0\n", i, 2*i+2, i, 2*i+1
        }
    }' >"$work/cells-$1.net"
    awk -v n="$1" 'BEGIN {
        print "* many-cell network, electrical analogue"
        for (i = 0; i < n; i++) {
            printf "C%d m%d 0 1\nL%d m%d h%d 0.01\nR%d m%d h%d 0.5\n", i, i, i, i, i, i, i, i
            printf "VG%d h%d 0 0\nIP%d 0 m%d 10\n", i, i, i, i
        }
        print ".options method=gear maxord=1 trtol=1e6"
        print ".save i(vg0)"
    }' >"$work/cells-$1.cir"
}

now() { date +%s.%N; }

# Wall seconds of udm-host simulate to `stop` steps; prints "seconds steps".
run_rovesk() {  # cells steps
    local start end
    start=$(now)
    "${pin[@]}" "$host" simulate "$library" "$work/cells-$1.net" --step "$step" \
        --stop "$(awk -v s="$2" 'BEGIN { printf "%.6g", s * 1e-3 }')" >"$work/rovesk.out"
    end=$(now)
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }') $2"
}

# Wall seconds of ngspice in batch mode to `steps` ms; prints "seconds timepoints".
run_ngspice() {  # cells steps
    local start end points
    {
        cat "$work/cells-$1.cir"
        printf '.control\ntran %s %sm 0 %s uic\nrusage traniter tranpoints\n.endc\n.end\n' \
            "$step" "$2" "$step"
    } >"$work/run.cir"
    start=$(now)
    # Its exit code is 1 for a deck without .print lines: its own report of
    # the time points is what tells that the transient ran.
    "${pin[@]}" ngspice -b "$work/run.cir" >"$work/ngspice.out" 2>&1 || true
    end=$(now)
    points=$(sed -n 's/^Transient timepoints *= *//p' "$work/ngspice.out")
    if [ -z "$points" ]; then
        echo "error: ngspice did not run the transient; its output:" >&2
        cat "$work/ngspice.out" >&2
        exit 1
    fi
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }') $points"
}

# Median and spread of a list of numbers (one per line): "median min max".
summary() {
    sort -g | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        print m, v[1], v[NR]
    }'
}

# The peak memory of a run of udm-host simulate, in KiB.
peak_kib() {  # cells steps
    local stop
    stop=$(awk -v s="$2" 'BEGIN { printf "%.6g", s * 1e-3 }')
    /usr/bin/time -f '%M' "$host" simulate "$library" "$work/cells-$1.net" --step "$step" \
        --stop "$stop" 2>&1 >/dev/null | tail -1
}

table=$work/table
for n in $cells; do
    write_networks "$n"
    # Short and long runs: enough steps that the difference is well above the
    # clock's and the set-up's noise, and few enough at 100,000 cells.
    if [ "$n" -le 1000 ]; then short=20 long=520; elif [ "$n" -le 10000 ]; then short=10 long=110
    else short=5 long=25; fi
    : >"$work/rovesk" && : >"$work/ngspice" && : >"$work/ratio"
    for ((r = 0; r < repetitions; ++r)); do
        read -r ra rsteps < <(run_rovesk "$n" "$short")
        read -r na npoints < <(run_ngspice "$n" "$short")
        read -r rb rsteps2 < <(run_rovesk "$n" "$long")
        read -r nb npoints2 < <(run_ngspice "$n" "$long")
        rovesk=$(awk -v a="$ra" -v b="$rb" -v s="$((rsteps2 - rsteps))" 'BEGIN { print (b - a) / s }')
        ngspice=$(awk -v a="$na" -v b="$nb" -v s="$((npoints2 - npoints))" 'BEGIN { print (b - a) / s }')
        echo "$rovesk" >>"$work/rovesk"
        echo "$ngspice" >>"$work/ngspice"
        awk -v a="$rovesk" -v b="$ngspice" 'BEGIN { print a / b }' >>"$work/ratio"
    done
    read -r rm rlo rhi < <(summary <"$work/rovesk")
    read -r nm nlo nhi < <(summary <"$work/ngspice")
    read -r _ qlo qhi < <(summary <"$work/ratio")
    kib=$(peak_kib "$n" "$short")
    awk -v n="$n" -v rm="$rm" -v rlo="$rlo" -v rhi="$rhi" -v nm="$nm" -v nlo="$nlo" -v nhi="$nhi" \
        -v qlo="$qlo" -v qhi="$qhi" -v kib="$kib" -v extra="$((npoints2 - npoints))" \
        -v steps="$((long - short))" 'BEGIN {
        q = rm / nm
        verdict = q <= 0.5 ? "met" : "MISSED"
        if (qlo <= 0.5 && 0.5 < qhi) verdict = verdict "*"
        printf "| %7d | %8.3f | %8.3f-%-8.3f | %8.3f | %8.3f-%-8.3f | %4d / %-4d | %6.3f | %.3f-%-6.3f | <= 0.50 | %-7s | %7.2f |\n",
            n, rm * 1e3, rlo * 1e3, rhi * 1e3, nm * 1e3, nlo * 1e3, nhi * 1e3, extra, steps,
            q, qlo, qhi, verdict, kib * 1024 / n / 1000
    }' >>"$table"
done
echo
echo "udm-host simulate against ngspice, ms per step without set-up (median, lowest-highest of"
echo "$repetitions repetitions; ratio = the medians' ratio, spread: the repetitions' own ratios;"
echo "* where the spread crosses the goal; ngspice steps: its time points in the long run's extra"
echo "time over the steps of 1 ms there; memory: udm-host's peak resident set per cell)"
echo
echo "|   cells | udm-host | spread            |  ngspice | spread            | ngspice steps |  ratio | spread       | goal    |         | KB/cell |"
echo "|---------|----------|-------------------|----------|-------------------|---------------|--------|--------------|---------|---------|---------|"
cat "$table"
