#!/usr/bin/env bash
# Remakes docs/example-transient.png from the CSV of the example network.
#   docs/plot-example.sh [BIN_DIR]    (default build/native/bin, as scripts/run.sh builds it)
# Needs gnuplot (Debian: gnuplot-nox).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/native/bin}
mkdir -p build
csv=build/example.csv
"$bin/udm-host" simulate "$bin/Rovesk.so" examples/mass-spring-damper.net \
    --step 1m --stop 2 --csv "$csv" >/dev/null

gnuplot <<GNUPLOT
set terminal pngcairo size 960,600 font "sans,11"
set output "docs/example-transient.png"
set datafile separator ","
set key autotitle columnhead top right box opaque
set multiplot layout 2,1 title "examples/mass-spring-damper.net: backward Euler, step 1 ms"
set grid
set ylabel "force [N]"
set yrange [-0.5:20]
set format x ""
set lmargin 10
set tmargin 3
plot "$csv" using 1:(column("G1.F")) with lines lw 2 title "G1.F: force into ground of cell 1 (10 N step at 0.1 s)", \
     "$csv" using 1:(column("G2.F")) with lines lw 2 title "G2.F: damper drag, 4 N s/m x 0.5 m/s from 1 s"
set ylabel "velocity [m/s]"
set xlabel "time [s]"
set format x "%g"
set yrange [*:*]
set tmargin 0
plot "$csv" using 1:(column("v(1)")) with lines lw 2 title "v(1): velocity of the 1 kg mass", \
     "$csv" using 1:(column("v(3)")) with lines lw 2 title "v(3): velocity source V1"
unset multiplot
GNUPLOT
echo "wrote docs/example-transient.png from $csv"
