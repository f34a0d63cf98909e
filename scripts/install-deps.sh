#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that the build, the tests, the fuzz targets
# and the benchmarks need and that are missing. Safe to run again: it does nothing when
# everything is there.
# --with-common-japanese-fonts also installs the Japanese fonts that players' machines often
# have beside IPA's (CI runs the tests with them: they must pass whatever fonts are installed).
#
# Debian's nginx is not among them. The HTTP client's tests need a real web server, but
# installing Debian's nginx enables it and starts it on port 80 of every address at every boot
# (its postinst), on a desktop as in a container without systemd: fetch-sources.sh --with-nginx
# unpacks Debian's nginx package into the deps cache instead, and the tests run that
# binary on loopback with a configuration of their own. Only its libraries are installed here.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  dpkg-dev                            # dpkg-source unpacks the Debian source packages we build (fetch-sources.sh)
  lld                                 # links faster than the default linker
  clang libclang-rt-14-dev            # the compiler of every build, its sanitizers and libFuzzer
  clang-format                        # the format check
  libgtest-dev libgmock-dev           # unit tests
  libbenchmark-dev libpixman-1-dev    # benchmarks (which the test build compiles too)
  libxcb1-dev                         # ... whose whole-program runs watch their X server for the window
  libboost-dev                        # SHA-1, CRC, geometry, any; luabind
  lua-socket-dev                      # LuaSocket's static library for Lua 5.1 and its Lua part
  zlib1g-dev libpng-dev libjpeg62-turbo-dev
  libogg-dev libvorbis-dev            # Ogg Vorbis sounds (vorbisfile is in libvorbis-dev)
  libsamplerate0-dev                  # the rate conversion benchmark's reference (libsamplerate's medium sinc)
  libtheora-dev                       # Ogg Theora videos in layers
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev  # full-window videos (playbin, appsink)
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good   # Ogg Theora/Vorbis, WebM, the sinks
  gstreamer1.0-libav                  # MP4 with H.264 and AAC
  ffmpeg                              # the reference decoder of the video benchmark
  locales                             # a comma-decimal locale for the locale tests
  libsdl2-dev                         # window, input, audio device
  libx11-dev                          # whether the X server has the fonts for SDL's message box
  libepoxy-dev                        # OpenGL's entry points for the GPU renderer
  libgl1-mesa-dri libegl-mesa0        # Mesa's llvmpipe: OpenGL without a GPU, also headless through EGL
  libfontconfig-dev                   # installed font families
  libfreetype-dev                     # outline and installed fonts
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core  # faces that stand in for Windows ones
  xvfb xauth                          # an X server without a screen, for the real-window game tests
  xdotool openbox                     # keys and clicks into that server, and a window manager there
  curl                                # the debug server's end-to-end test talks to it with curl
  chromium python3                    # ... and a page of another site (served by python3) in a headless browser
  onscripter                          # the peer engine that the moving-scene benchmark runs beside ours
  libcrypt1 libpcre2-8-0 libssl3 zlib1g  # the libraries of the unpacked nginx of the HTTP client's tests
)

if [ "${1:-}" = "--with-common-japanese-fonts" ]; then
  packages+=(fonts-takao-gothic fonts-ipaexfont-gothic fonts-vlgothic fonts-noto-cjk)
elif [ $# -gt 0 ]; then
  echo "usage: install-deps.sh [--with-common-japanese-fonts]" >&2
  exit 2
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# A locale whose decimal separator is a comma, so the tests can show that number parsing and
# printing do not depend on the locale.
ensure_comma_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || true
  fi
}

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

if [ ${#missing[@]} -eq 0 ]; then
  ensure_comma_locale
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_comma_locale
