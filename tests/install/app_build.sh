#!/usr/bin/env bash
# The README's install step after `scripts/run.sh` alone, as in a clean clone:
#   app_build.sh <source dir> <build tree> <ninja>
# Runs `scripts/build.sh --app` (what run.sh builds) with cmake and npm stood in
# for, to learn the targets it asks for. Then, in the build tree's own graph
# (`ninja -t inputs`: every file building those targets makes or reads), checks
# that building exactly those targets makes every file the install rules install
# (the `file(INSTALL ...)` lines of the tree's cmake_install.cmake files); a file
# no build step makes (the configured desktop entry, the icons) must exist after
# the configure alone. So `cmake --install` finds all its files after run.sh,
# without a second tree being built.
set -uo pipefail
src=$1
build=$2
ninja=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mkdir "$tmp/bin"
cat >"$tmp/bin/cmake" <<'STUB'
#!/bin/sh
# Records the build's arguments; configures and builds nothing.
if [ "$1" = --build ]; then printf '%s\n' "$@" >"$APP_BUILD_CALLS"; fi
exit 0
STUB
printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/npm"
chmod +x "$tmp/bin/cmake" "$tmp/bin/npm"
if ! APP_BUILD_CALLS=$tmp/calls PATH="$tmp/bin:$PATH" "$src/scripts/build.sh" --app >"$tmp/build.log" 2>&1; then
  cat "$tmp/build.log"
  echo "FAILED: scripts/build.sh --app"
  exit 1
fi
if [ ! -f "$tmp/calls" ]; then
  echo "FAILED: scripts/build.sh --app started no build"
  exit 1
fi
targets=()
taking=0
while IFS= read -r arg; do
  case "$arg" in
    --target | -t) taking=1 ;;
    -*) taking=0 ;;
    *) [ "$taking" = 1 ] && targets+=("$arg") ;;
  esac
done <"$tmp/calls"
echo "scripts/build.sh --app builds: ${targets[*]:-everything}"
if [ "${#targets[@]}" = 0 ]; then
  echo "ok: a build of everything makes every file"
  exit 0
fi

# What building the targets makes: each target's own files (a target name is a
# phony step naming them) and everything they are made from.
: >"$tmp/inputs"
for t in "${targets[@]}"; do
  if ! "$ninja" -C "$build" -t query "$t" >"$tmp/query" 2>"$tmp/ninja.log"; then
    cat "$tmp/ninja.log"
    echo "FAILED: scripts/build.sh --app names $t, which the build tree does not know"
    exit 1
  fi
  echo "$t" >>"$tmp/inputs"
  awk '/^  input: phony/ { p = 1; next } /^  [a-z]/ { p = 0 } p { sub(/^ +/, ""); print }' "$tmp/query" >>"$tmp/inputs"
done
if ! "$ninja" -C "$build" -t inputs $(cat "$tmp/inputs") >>"$tmp/inputs" 2>"$tmp/ninja.log"; then
  cat "$tmp/ninja.log"
  echo "FAILED: ninja -t inputs ${targets[*]}"
  exit 1
fi

failures=0
installed=0
while IFS= read -r file; do
  case $file in "$build"/*) ;; *) continue ;; esac  # the sources are in every clone
  installed=$((installed + 1))
  rel=${file#"$build"/}
  if grep -qxF -e "$rel" -e "$file" "$tmp/inputs"; then
    echo "ok: $rel is built"
  elif "$ninja" -C "$build" -t query "$rel" 2>/dev/null | grep -q '^  input:'; then
    echo "FAILED: $rel is installed, but made by a target scripts/build.sh --app does not build"
    failures=$((failures + 1))
  elif [ -e "$file" ]; then
    echo "ok: $rel is made by the configure"
  else
    echo "FAILED: $rel is installed, but nothing makes it"
    failures=$((failures + 1))
  fi
done < <(find "$build" -name cmake_install.cmake -exec grep -h 'file(INSTALL' {} + |
  grep -o '"[^"]*"' | tr -d '"' | sort -u)

if [ "$installed" = 0 ]; then
  echo "FAILED: no installed file of the build tree found"
  exit 1
fi
[ "$failures" = 0 ]
