#!/usr/bin/env bash
# Measures the everyday endpoints on generated shops of each size:
#   bench/run.sh [small|medium|large|all]... [--keep] [--seed N]
# Builds the program (build/) and the shop generator first, then prints a
# table per size and writes bench/results-<size>.json.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
ninja -C build celvano-generate
[ $# -eq 0 ] && set -- all
exec python3 bench/runner.py "$@"
