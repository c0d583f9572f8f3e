#!/usr/bin/env bash
# Remakes docs/example-transient.png from runs of the example network: the
# first-order method (backward Euler) and the second-order one (BDF2) at a
# coarse 10 ms step, against BDF2 at 1 ms as the reference.
#   docs/plot-example.sh [BIN_DIR]    (default build/native/bin, as scripts/run.sh builds it)
# Needs gnuplot (Debian: gnuplot-nox).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/native/bin}
mkdir -p build
run() {  # run METHOD STEP CSV
    "$bin/udm-host" simulate "$bin/Rovesk.so" examples/mass-spring-damper.net \
        --method "$1" --step "$2" --stop 2 --output 'G1.F,x(1)' --csv "$3" --quiet
}
run euler 10m build/example-euler.csv
run bdf2 10m build/example-bdf2.csv
run bdf2 1m build/example-reference.csv

gnuplot <<'GNUPLOT'
set terminal pngcairo size 960,640 font "sans,11"
set output "docs/example-transient.png"
set datafile separator ","
set key top right box opaque
set multiplot layout 2,1 title "examples/mass-spring-damper.net, cell 1: a 10 N step at 0.1 s on 1 kg, 100 N/m, 2 N s/m"
set grid
set xrange [0:2]
set lmargin 10
set ylabel "G1.F: force into ground [N]"
set format x ""
set tmargin 3
plot "build/example-reference.csv" using 1:2 with lines lw 4 lc rgb "#bbbbbb" title "BDF2, 1 ms (reference)", \
     "build/example-euler.csv" using 1:2 with lines lw 2 lc rgb "#d62728" title "backward Euler, 10 ms (first order)", \
     "build/example-bdf2.csv" using 1:2 with lines lw 2 dt 2 lc rgb "#1f77b4" title "BDF2, 10 ms (second order)"
unset key
set ylabel "x(1): displacement of the mass [m]"
set xlabel "time [s]"
set format x "%g"
set tmargin 0
plot "build/example-reference.csv" using 1:3 with lines lw 4 lc rgb "#bbbbbb" notitle, \
     "build/example-euler.csv" using 1:3 with lines lw 2 lc rgb "#d62728" notitle, \
     "build/example-bdf2.csv" using 1:3 with lines lw 2 dt 2 lc rgb "#1f77b4" notitle
unset multiplot
GNUPLOT
echo "wrote docs/example-transient.png"
