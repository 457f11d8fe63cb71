#!/usr/bin/env bash
# Builds everything and runs every test.  With "sanitize" it does the same
# under AddressSanitizer and UndefinedBehaviorSanitizer.  Without it, the
# library is also built the way a user builds it, with plain cmake (default
# generator, no preset) at Release and Debug, and the shared-library tests
# run against those builds; the Release one is installed into a prefix in its
# build folder and a C program is built and run against the installed files.
# It also builds the library's own tests and benchmarks without the app, as
# a library developer does, and runs those tests.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=ci
[ "${1:-}" = sanitize ] && preset=ci-sanitize
scripts/setup.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset"

if [ "$preset" = ci ]; then
  for type in default Debug; do
    dir=build/plain-$type
    options=()
    [ "$type" = default ] || options=(-DCMAKE_BUILD_TYPE="$type")
    cmake -S . -B "$dir" "${options[@]}" >/dev/null
    cmake --build "$dir" --target tuvikDll -j "$(nproc)" >/dev/null
    echo "plain cmake build, $type:"
    tests/frame/check_initialisers.sh "$dir/library/libtuvikDll.so"
    TUVIK_DLL="$PWD/$dir/library/libtuvikDll.so" build/ci/tests/frame/shared_library_test --gtest_filter='SharedLibrary.*' --gtest_brief=1
  done
  tests/install/check_install.sh build/plain-default/install build/plain-default
  dir=build/plain-devlib
  cmake -S . -B "$dir" -DTUVIK_DEVELOPER_MODE=ON -DTUVIK_BUILD_APP=OFF >/dev/null
  cmake --build "$dir" -j "$(nproc)" >/dev/null
  echo "plain cmake build of the library's tests and benchmarks without the app:"
  # The rows past 2 GiB, a minute alone, ran above on the same Release code.
  if ! ctest --test-dir "$dir" -j "$(nproc)" -E '^WideRows[.]' --output-on-failure >"$dir/ctest.log"; then
    cat "$dir/ctest.log"
    exit 1
  fi
  grep "tests passed" "$dir/ctest.log"
fi
