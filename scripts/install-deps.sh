#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that the build, the tests, the fuzz targets
# and the benchmarks need and that are missing. Safe to run again: it does nothing when
# everything is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev            # libFuzzer targets
  libgtest-dev libgmock-dev           # unit tests
  libbenchmark-dev libpixman-1-dev    # benchmarks
  libboost-dev                        # SHA-1, CRC, geometry, any
  zlib1g-dev libpng-dev libjpeg62-turbo-dev
  libsdl2-dev                         # window, input, audio device
  libfontconfig-dev                   # installed font families
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
