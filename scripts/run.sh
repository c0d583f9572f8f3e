#!/usr/bin/env bash
# Builds the library and the reference host, drives the library through every
# call with udm-host, then simulates the example network through it and
# writes the transient to build/example.csv.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

cmake --preset native >/dev/null
cmake --build --preset native
library=build/native/bin/Rovesk.so
build/native/bin/udm-host describe "$library"
echo
build/native/bin/udm-host check "$library"
echo
build/native/bin/udm-host simulate "$library" examples/mass-spring-damper.net \
    --step 1m --stop 2 --csv build/example.csv
