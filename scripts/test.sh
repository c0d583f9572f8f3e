#!/usr/bin/env bash
# Builds every configuration and runs every test: native (g++), sanitizers
# (AddressSanitizer and UndefinedBehaviorSanitizer), clang with the parser
# fuzzer. Stops at the first failure with a non-zero exit code.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev binutils

jobs=$(nproc)
for preset in native sanitize clang; do
    echo "=== $preset ==="
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
echo "=== all configurations passed ==="
