#!/usr/bin/env bash
# Fails when an operating-system or platform-library header is included outside
# src/platform/ (src/media/gl/ may include OpenGL headers). Argument: the src folder.
set -euo pipefail
root=${1:?usage: check-platform-headers.sh SRC_DIR}
cd "$root"

# Headers that belong to the platform layer only.
platform='SDL[^"/>]*|SDL2/.*|GL/.*|GLES[0-9]*/.*|epoxy/.*|gst/.*|glib.*|fontconfig/.*|iconv\.h|uchardet/.*|uchardet\.h'
platform+='|sys/.*|netinet/.*|arpa/.*|netdb\.h|poll\.h|dlfcn\.h|unistd\.h|fcntl\.h|dirent\.h|pthread\.h'
platform+='|semaphore\.h|spawn\.h|signal\.h|termios\.h|pwd\.h|windows\.h|winsock2?\.h|X11/.*|wayland.*|alsa/.*|pulse/.*'
gl='GL/.*|GLES[0-9]*/.*|epoxy/.*'

status=0
while IFS= read -r -d '' file; do
  rel=${file#./}
  case "$rel" in platform/*) continue ;; esac
  while IFS= read -r hit; do
    header=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$hit")
    case "$rel" in
      media/gl/*) if [[ "$header" =~ ^($gl)$ ]]; then continue; fi ;;
    esac
    if [[ "$header" =~ ^($platform)$ ]]; then
      echo "$rel:${hit%%:*}: platform header <$header> outside src/platform/"
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" || true)
done < <(find . -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.inl' \) -print0)
exit $status
