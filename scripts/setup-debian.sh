#!/usr/bin/env bash
# Installs what building, running and testing the menu need on Debian 12.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libxcb1-dev libxcb-ewmh-dev libacl1-dev libattr1-dev
    fonts-urw-base35 fonts-dejavu-core
    libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
    xvfb openbox xdotool x11-utils x11-apps imagemagick procps python3
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi
