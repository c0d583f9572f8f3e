#!/usr/bin/env bash
# Builds the benchmarks (Release, the bench preset) and runs them: the call
# path, scaling and simulation (rovesk-bench-calls), the sparse solvers
# (rovesk-bench-solvers) and the support library
# (rovesk-bench-support). Each prints its ratio tables after its runs.
#
#   scripts/bench.sh                       everything
#   scripts/bench.sh --benchmark_filter=call/   arguments go to every executable
#
# ROVESK_BENCH_BUILD sets the build directory (default build/bench) and
# ROVESK_BENCH_REPETITIONS the repetitions whose medians count (default 5).
# Not part of the tests: the figures are ratios, never pass or fail.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev

build=${ROVESK_BENCH_BUILD:-build/bench}
repetitions=${ROVESK_BENCH_REPETITIONS:-5}
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
for executable in rovesk-bench-calls rovesk-bench-solvers rovesk-bench-support; do
    echo "=== $executable ==="
    "$build/bin/$executable" --benchmark_repetitions="$repetitions" \
        --benchmark_enable_random_interleaving=true \
        --benchmark_report_aggregates_only=true "$@"
done
