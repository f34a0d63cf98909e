#!/usr/bin/env bash
# Fails when a C++ file under the given folders is not formatted as .clang-format says; prints
# clang-format's complaints. Files under a "lint" folder (the planted offenders) are left out
# unless that folder is named itself. Usage: check-format.sh FOLDER...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: check-format.sh FOLDER..." >&2; exit 2; }
formatter=$(command -v clang-format || true)
[ -n "$formatter" ] || { echo "clang-format is not installed (scripts/install-deps.sh installs it)" >&2; exit 2; }
status=0
for folder in "$@"; do
  find "$folder" \( -name lint -prune -a ! -path "$folder" \) -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 -r "$formatter" --style=file --dry-run -Werror || status=1
done
exit $status
