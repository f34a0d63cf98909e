#!/usr/bin/env bash
# Removes the files that `make install` wrote, as CMake listed them in the build folder's
# install manifest, below $DESTDIR when that is set (the manifest's paths leave it out, as the
# install's own prefix does). Folders stay: they may hold other programs' files.
# Usage: [DESTDIR=...] uninstall.sh MANIFEST
set -euo pipefail
manifest=${1:?usage: uninstall.sh MANIFEST}
if [ ! -f "$manifest" ]; then
  echo "uninstall: $manifest does not exist: nothing was installed from this build" >&2
  exit 1
fi
while IFS= read -r listed || [ -n "$listed" ]; do
  [ -n "$listed" ] || continue
  file="${DESTDIR:-}$listed"
  if [ -e "$file" ] || [ -L "$file" ]; then
    rm -f -- "$file"
    echo "removed $file"
  fi
done <"$manifest"
