#!/usr/bin/env bash
# Installs the Debian packages the program and its tests need, only those
# that are missing, then the npm packages of the interface, so a second run
# does nothing.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev libssl-dev zlib1g-dev
  libzstd-dev libbrotli-dev libcurl4-openssl-dev libfmt-dev libgd-dev fonts-dejavu-core
  libzip-dev libpugixml-dev libcsv-dev libutf8proc-dev
  libgtest-dev sqlite3 curl xdg-utils net-tools
  zbar-tools poppler-utils qpdf wrk
  nodejs chromium
  cups cups-client printer-driver-cups-pdf
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# npm may come with another build of nodejs rather than as its own package.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The interface's Preact and htm, and playwright-core for the browser tests,
# come from npm; reinstall when node_modules is missing or was installed from
# another package.json or lock (compared by content, not by file time, so a
# fresh checkout of the same lock does not wipe a working install).
cd "$(dirname "$0")/.."
wanted=$(cat package.json package-lock.json 2>/dev/null | sha256sum | cut -d' ' -f1)
if [ ! -f node_modules/.package-lock.json ] || [ "$(cat node_modules/.installed-from 2>/dev/null)" != "$wanted" ]; then
  echo "Installing the interface's npm packages"
  if [ -f package-lock.json ]; then npm ci --no-audit --no-fund; else npm install --no-audit --no-fund; fi
  echo "$wanted" > node_modules/.installed-from
fi
