#!/usr/bin/env bash
# Installs what is missing, builds, and starts Celvano Pro on this computer.
# Arguments are passed on to the program (for example --network).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
exec build/celvano "$@"
