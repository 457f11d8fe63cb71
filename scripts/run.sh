#!/usr/bin/env bash
# Builds Pellmar with its stand-in codec beside it and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
exec build/release/app/Pellmar "$@"
