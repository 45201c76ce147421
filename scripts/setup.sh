#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only what is missing).
set -euo pipefail
pkgs=(build-essential cmake ninja-build ccache pkg-config
      qtbase5-dev qtmultimedia5-dev libqt5multimedia5-plugins libqt5svg5-dev
      libyaml-cpp-dev libssl-dev libsqlite3-dev sqlite3
      libgtest-dev libgmock-dev libbenchmark-dev libqcustomplot-dev libxlsxwriter-dev
      clang xvfb xdotool imagemagick openssl
      python3-cryptography python3-yaml python3-openpyxl)
# Node.js (for the independent protocol peer in the tests) only when no node/npm is present
command -v node >/dev/null 2>&1 || pkgs+=(nodejs)
command -v npm >/dev/null 2>&1 || pkgs+=(npm)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
