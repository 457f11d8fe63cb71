#!/usr/bin/env bash
# Builds everything and runs every test.  With "sanitize" it does the same
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=ci
[ "${1:-}" = sanitize ] && preset=ci-sanitize
scripts/setup.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset"
