#!/usr/bin/env bash
# Measures the everyday endpoints on generated shops of each size:
#   bench/run.sh [small|medium|large|all]... [--keep] [--seed N]
# or the spreadsheet import against the sqlite3 shell's .import:
#   bench/run.sh import
# or the interface in chromium on one generated shop (bench/browser.mjs):
#   bench/run.sh browser [small|medium|large] [--runs N] [--data DIR] [--keep]
# Builds the program (build/) and the shop generator first, then prints a
# table per size and writes bench/results-<size>.json (results-browser-<size>.json).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
ninja -C build celvano-generate
if [ "${1:-}" = browser ]; then
  shift
  exec node bench/browser.mjs "$@"
fi
[ $# -eq 0 ] && set -- all
exec python3 bench/runner.py "$@"
