#!/usr/bin/env bash
# Fetches the Debian source packages that the build compiles itself (the Lua 5.1 interpreter,
# which carries our own patch, and luabind, which must be built against that interpreter) and
# unpacks them with Debian's patches applied, as dpkg-source does. With --with-nginx it also
# fetches Debian's nginx binary package and unpacks it without installing it: the HTTP client's
# tests run that binary on loopback, while installing the package would enable and start the
# system's web server on port 80 (install-deps.sh installs the libraries it needs).
#
# The machine's apt configuration is only read, never changed: the entries are the machine's
# own configured package sources (one-line and deb822 files), turned into deb-src entries (and
# kept as deb entries for nginx) inside a private apt folder, with private lists, caches and
# locks, so this works as root and as a normal user. When everything is already unpacked it
# does nothing, without touching the network.
#
# Usage: fetch-sources.sh [--with-nginx] [CACHE_DIR]   (default: build-deps beside this script's folder)
# Leaves CACHE_DIR/src/<package>/ (the unpacked tree) and CACHE_DIR/src/<package>.version, and
# with --with-nginx CACHE_DIR/nginx/ (the package's files: usr/sbin/nginx) and CACHE_DIR/nginx.version.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
with_nginx=""
if [ "${1:-}" = "--with-nginx" ]; then
  with_nginx=1
  shift
fi
cache=${1:-$root/build-deps}
packages=(lua5.1 luabind)

mkdir -p "$cache/src"
cache=$(cd "$cache" && pwd)

missing=()
for p in "${packages[@]}"; do
  [ -f "$cache/src/$p.version" ] && [ -d "$cache/src/$p" ] || missing+=("$p")
done
nginx_missing=""
if [ -n "$with_nginx" ] && ! { [ -f "$cache/nginx.version" ] && [ -x "$cache/nginx/usr/sbin/nginx" ]; }; then
  nginx_missing=1
fi
[ ${#missing[@]} -eq 0 ] && [ -z "$nginx_missing" ] && exit 0

for tool in apt-get dpkg-source dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "fetch-sources: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }
done

apt_dir="$cache/apt"
rm -rf "$apt_dir"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/download"
: >"$apt_dir/sources.list"

# The kinds of index wanted: the source packages' (deb-src) when a source is missing, the
# binary packages' (deb) when nginx is.
types=()
[ ${#missing[@]} -gt 0 ] && types+=(deb-src)
[ -n "$nginx_missing" ] && types+=(deb)

# One-line entries: every "deb" line becomes a line of each wanted type with the same options,
# address, suite and components.
one_line_sources() {
  local type
  for type in "${types[@]}"; do
    sed -n -E "s/^[[:space:]]*deb([[:space:]])/$type\1/p" "$@"
  done
}

# deb822 entries: each stanza whose Types name "deb" is written again with the wanted types.
# Comment lines and disabled stanzas go; every other field is kept as it is (Signed-By, ...).
deb822_sources() {
  awk -v types="${types[*]}" '
    function flush() {
      if (stanza != "" && binary && !disabled) { print stanza; print "" }
      stanza = ""; binary = 0; disabled = 0
    }
    tolower($1) == "enabled:" && tolower($2) == "no" { disabled = 1 }
    /^[[:space:]]*#/ { next }
    /^[[:space:]]*$/ { flush(); next }
    tolower($1) == "types:" {
      for (i = 2; i <= NF; i++) if ($i == "deb") binary = 1
      stanza = stanza "Types: " types "\n"
      next
    }
    { stanza = stanza $0 "\n" }
    END { flush() }
  ' "$@"
}

shopt -s nullglob
one_line=()
[ -f /etc/apt/sources.list ] && one_line+=(/etc/apt/sources.list)
one_line+=(/etc/apt/sources.list.d/*.list)
if [ ${#one_line[@]} -gt 0 ]; then
  one_line_sources "${one_line[@]}" >"$apt_dir/sources.list"
fi
n=0
for f in /etc/apt/sources.list.d/*.sources; do
  n=$((n + 1))
  deb822_sources "$f" >"$apt_dir/sources.list.d/$n-$(basename "$f")"
done
shopt -u nullglob

if ! grep -qs -E '^(deb|deb-src|Types:) ' "$apt_dir/sources.list" "$apt_dir"/sources.list.d/*.sources; then
  echo "fetch-sources: the machine has no Debian package sources configured under /etc/apt" >&2
  exit 1
fi

# The download runs as the current user: as root apt would hand it to its sandbox user, who
# cannot write into a private folder owned by root.
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Cache::pkgcache="
  -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=$(id -un)"
  -o "Acquire::Languages=none"
)

[ ${#missing[@]} -eq 0 ] || echo "fetch-sources: fetching the Debian source packages ${missing[*]}"
[ -z "$nginx_missing" ] || echo "fetch-sources: fetching the Debian package nginx"
# A third-party repository may offer no sources; the Debian ones are what counts, and
# apt-get source says so when the packages cannot be found.
apt-get "${apt_options[@]}" -qq update || echo "fetch-sources: some source indexes could not be fetched" >&2
if [ ${#missing[@]} -gt 0 ]; then
  (cd "$apt_dir/download" && apt-get "${apt_options[@]}" -qq --download-only source "${missing[@]}")
fi

# nginx's own package holds the program alone; its configuration, its service and the script
# that starts it are nginx-common's, which is never fetched. apt has checked the package against
# the signed index.
if [ -n "$nginx_missing" ]; then
  (cd "$apt_dir/download" && apt-get "${apt_options[@]}" -qq download nginx)
  deb=$(find "$apt_dir/download" -maxdepth 1 -name 'nginx_*.deb' | sort | tail -1)
  [ -n "$deb" ] || { echo "fetch-sources: apt-get gave no package nginx" >&2; exit 1; }
  rm -rf "$cache/nginx" "$cache/nginx.version"
  dpkg-deb -x "$deb" "$cache/nginx"
  dpkg-deb -f "$deb" Version >"$cache/nginx.version"
  echo "fetch-sources: nginx $(cat "$cache/nginx.version") in $cache/nginx"
fi

for p in "${missing[@]}"; do
  dsc=$(find "$apt_dir/download" -maxdepth 1 -name "${p}_*.dsc" | sort | tail -1)
  [ -n "$dsc" ] || { echo "fetch-sources: apt-get gave no source package for $p" >&2; exit 1; }
  version=$(sed -n 's/^Version: //p' "$dsc" | head -1)
  rm -rf "$cache/src/$p" "$cache/src/$p.version"
  # apt has already checked the files against the signed index; dpkg-source applies Debian's
  # patches as it unpacks. luabind's patch 02 ends one context line short of what its hunk
  # header counts: dpkg-source warns of an unexpected end of the diff and applies the whole
  # change all the same, so that one line is dropped; every other line goes to standard error.
  # Its messages in English, so that the line is known in any locale.
  known="dpkg-source: warning: unexpected end of diff '$cache/src/$p/debian/patches/02_fix_potential_null_ptr_dereference_in_adopt_policy.patch'"
  LC_ALL=C LANGUAGE= dpkg-source --no-check -x "$dsc" "$cache/src/$p" 2>&1 >/dev/null |
    { grep -v -x -F "$known" || true; } >&2
  # dpkg-source leaves the upstream tarballs beside the tree; only the tree is wanted.
  find "$cache/src" -maxdepth 1 -type f -name "${p}_*" -delete
  echo "$version" >"$cache/src/$p.version"
  echo "fetch-sources: $p $version in $cache/src/$p"
done
rm -rf "$apt_dir"
