#!/usr/bin/env bash
# The run list holds xdotool; the test list holds nginx-light and lacks onscripter. cmake, in
# both, and the test list's other packages are as they should be.
set -euo pipefail
packages=(cmake xvfb)
if [ "$2" = run ]; then
  packages+=(xdotool)
else
  packages+=(clang-format libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev
             libxcb1-dev libsamplerate0-dev ffmpeg locales xdotool openbox curl chromium python3 nginx-light)
fi
apt-get install -y "${packages[@]}"
