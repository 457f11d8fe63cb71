#!/usr/bin/env bash
# Builds the code-block decoder's fuzzer with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time, 150 seconds
# unless given: scripts/fuzz.sh [seconds]. Any finding fails the run and
# leaves the input that caused it in build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-150}
scripts/setup.sh
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14
cmake --build build/fuzz -j "$(nproc)"
corpus=build/fuzz/corpus/codeblock_decoder
mkdir -p "$corpus"
build/fuzz/codeblock_decoder_seeds "$corpus"
build/fuzz/codeblock_decoder_fuzzer -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix=build/fuzz/ "$corpus"
