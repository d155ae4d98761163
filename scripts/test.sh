#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh             the normal build (folder build/)
#   scripts/test.sh --sanitize  with AddressSanitizer and UBSan (build-sanitize/)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

dir=build
opts=()
skip=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  opts=(-DCELVANO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  # The browser tests drive the same endpoints the API tests do, and the
  # whole API binary shuffled repeats the API cases: the normal build runs
  # both.
  skip=(-E '^(e2e|api_tests_shuffled)$')
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
scripts/build.sh "$dir" "${opts[@]}"
cd "$dir"
# In a random order, so that no test counts on running after another.
ctest --output-on-failure --schedule-random -j "$(nproc)" "${skip[@]}"
