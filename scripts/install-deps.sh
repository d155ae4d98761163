#!/usr/bin/env bash
# Installs the Debian packages the program and its tests need, only those
# that are missing, so a second run does nothing.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev libssl-dev zlib1g-dev
  libcurl4-openssl-dev libfmt-dev libgd-dev fonts-dejavu-core
  libzip-dev libpugixml-dev libcsv-dev
  libgtest-dev sqlite3 curl xdg-utils net-tools
  zbar-tools poppler-utils qpdf
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
