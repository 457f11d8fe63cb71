#!/usr/bin/env bash
# Builds Pellmar with its stand-in codec beside it and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
if [ -x build/release/app/Pellmar ]; then
  exec build/release/app/Pellmar "$@"
fi
echo "Pellmar is not part of this build yet; the library is in build/release/library/" >&2
