#!/usr/bin/env bash
# Builds every configuration and runs every test: native (g++), sanitizers
# (AddressSanitizer and UndefinedBehaviorSanitizer), clang with the parser
# fuzzer, and Rovesk.dll for 64-bit Windows with its tests run under Wine.
# Stops at the first failure with a non-zero exit code.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev binutils "${WINDOWS_PACKAGES[@]}"

jobs=$(nproc)
for preset in native sanitize clang; do
    echo "=== $preset ==="
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done

# The cross build's tests are Windows programs: each runs under Wine, in the
# build tree's own Wine prefix (created on the first configure).
echo "=== windows (tests under Wine) ==="
if ! cmake --preset windows >/dev/null; then
    echo "error: the windows preset did not configure: it needs the mingw-w64" >&2
    echo "       cross compiler and a working wine64 (${WINDOWS_PACKAGES[*]})" >&2
    exit 1
fi
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
echo "=== all configurations passed ==="
