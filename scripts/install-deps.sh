#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that are missing for one purpose. Safe to run
# again: it does nothing when everything is there. apt-get also upgrades an installed package
# that one it installs needs in a newer version (on an older Debian 12 machine: systemd, dbus,
# util-linux, Mesa's libraries and more).
#   --for run   what building the engine and the pack tool and playing a game need
#               (`make run`, `make install`)
#   --for test  those, and what the tests, the fuzz targets and the benchmarks need (`make build`,
#               `make test`, `make fuzz`, `make bench`, CI); the default
# --with-common-japanese-fonts also installs the Japanese fonts that players' machines often
# have beside IPA's (CI runs the tests with them: they must pass whatever fonts are installed).
#
# No package here starts or enables a system service. The HTTP client's tests need a real web
# server, but installing Debian's nginx enables it and starts it on port 80 of every address at
# every boot (its postinst), on a desktop as in a container without systemd: fetch-sources.sh
# --with-nginx unpacks Debian's nginx package into the deps cache instead, and the tests run that
# binary on loopback with a configuration of their own. Only its libraries are installed here.
# (x11-common and procps, which the X libraries and dconf bring, add boot scripts for sysvinit
# that make /tmp/.X11-unix and apply the kernel's settings; systemd masks the first and has the
# second itself.)
set -euo pipefail

usage() {
  echo "usage: install-deps.sh [--for run|test] [--with-common-japanese-fonts]" >&2
  exit 2
}

purpose=test
fonts=""
while [ $# -gt 0 ]; do
  case "$1" in
    --for)
      [ $# -ge 2 ] || usage
      case "$2" in run | test) purpose=$2 ;; *) usage ;; esac
      shift 2
      ;;
    --with-common-japanese-fonts) fonts=1; shift ;;
    *) usage ;;
  esac
done

# Building `orvante` and `orvante-pack`: the compiler and build tools, and the libraries they link.
build_packages=(
  build-essential cmake ninja-build pkg-config
  dpkg-dev                            # dpkg-source unpacks the Debian source packages we build (fetch-sources.sh)
  lld                                 # links faster than the default linker
  clang                               # the compiler of every build
  libboost-dev                        # SHA-1, CRC, geometry, any; luabind
  lua-socket-dev                      # LuaSocket's static library for Lua 5.1 and its Lua part
  zlib1g-dev libpng-dev libjpeg62-turbo-dev
  libogg-dev libvorbis-dev            # Ogg Vorbis sounds (vorbisfile is in libvorbis-dev)
  libtheora-dev                       # Ogg Theora videos in layers
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev  # full-window videos (playbin, appsink)
  libsdl2-dev                         # window, input, audio device
  libx11-dev                          # whether the X server has the fonts for SDL's message box
  libepoxy-dev                        # OpenGL's entry points for the GPU renderer
  libfontconfig-dev                   # installed font families
  libfreetype-dev                     # outline and installed fonts
)

# Playing a game: what the engine loads at run time, and the X server of `make run` without a
# display.
play_packages=(
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good   # Ogg Theora/Vorbis, WebM, the sinks
  gstreamer1.0-libav                  # MP4 with H.264 and AAC
  libgl1-mesa-dri libegl-mesa0        # Mesa's llvmpipe: OpenGL without a GPU, also headless through EGL
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core  # faces that stand in for Windows ones
  xvfb xauth                          # an X server without a screen (make run without a display, the real-window game tests)
)

# Only the tests, the fuzz targets and the benchmarks use these (lint.make_run_installs_no_test_package
# keeps them out of what `make run` installs).
test_packages=(
  libclang-rt-14-dev                  # the sanitizers and libFuzzer
  clang-format                        # the format check
  libgtest-dev libgmock-dev           # unit tests
  libbenchmark-dev libpixman-1-dev    # benchmarks (which the test build compiles too)
  libxcb1-dev                         # ... whose whole-program runs watch their X server for the window
  libsamplerate0-dev                  # the rate conversion benchmark's reference (libsamplerate's medium sinc)
  ffmpeg                              # the movie tests' other containers, the video benchmark's reference decoder
  locales                             # a comma-decimal locale for the locale tests
  xdotool openbox                     # keys and clicks into the X server without a screen, and a window manager there
  curl                                # the debug server's end-to-end test talks to it with curl
  chromium python3                    # ... and a page of another site (served by python3) in a headless browser
  onscripter                          # the peer engine that the moving-scene benchmark runs beside ours
  libcrypt1 libpcre2-8-0 libssl3 zlib1g  # the libraries of the unpacked nginx of the HTTP client's tests
)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

packages=("${build_packages[@]}" "${play_packages[@]}")
# gstreamer1.0-plugins-good needs a D-Bus session bus (through libsoup, glib-networking and
# dconf). Debian's default one, dbus-user-session, brings systemd and the system bus, a service
# that its installation enables and starts; where no session bus is installed (a container, a
# machine without a desktop), dbus-x11 stands in, which starts none.
if ! installed dbus-user-session && ! installed dbus-x11; then
  packages+=(dbus-x11)
fi
if [ "$purpose" = test ]; then
  packages+=("${test_packages[@]}")
fi
if [ -n "$fonts" ]; then
  packages+=(fonts-takao-gothic fonts-ipaexfont-gothic fonts-vlgothic fonts-noto-cjk)
fi

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

# A locale whose decimal separator is a comma, so the tests can show that number parsing and
# printing do not depend on the locale.
ensure_comma_locale() {
  [ "$purpose" = test ] || return 0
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
