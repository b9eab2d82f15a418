#!/usr/bin/env bash
# The install step into a temporary prefix, run by ctest under xvfb-run:
#   install.sh <build tree> <application identifier>
# Checks that `cmake --install` puts the three programs in bin/, a desktop entry
# that desktop-file-validate accepts and that starts `tesselog` under the icon and
# window class named after the identifier, and the icons in the hicolor theme at
# the size of their folder. Then starts the installed programs from an unrelated
# folder: tesselog_invoke answers, and the window (its page embedded) shows with the
# class the entry's StartupWMClass names.
set -uo pipefail
build=$1
id=$2
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null' EXIT
prefix=$tmp/prefix

failures=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"
  echo "FAILED: cmake --install"
  exit 1
fi

for p in tesselog tesselog_invoke catchup_runner; do
  check "bin/$p installed and executable" test -x "$prefix/bin/$p"
done

entry=$prefix/share/applications/$id.desktop
check "desktop entry share/applications/$id.desktop" test -f "$entry"
if [ -f "$entry" ]; then
  check "desktop-file-validate accepts the entry" desktop-file-validate "$entry"
  key() { sed -n "s/^$1=//p" "$entry"; }
  check "Exec=tesselog" [ "$(key Exec)" = tesselog ]
  check "Icon=$id" [ "$(key Icon)" = "$id" ]
  check "StartupWMClass=$id" [ "$(key StartupWMClass)" = "$id" ]
  check "Name=Tesselog" [ "$(key Name)" = Tesselog ]
  check "Comment, Categories" [ -n "$(key Comment)" -a -n "$(key Categories)" ]
fi

# Each icon in the folder of its size (a @2 folder holds twice the pixels).
for dir in 32x32 128x128 128x128@2 512x512; do
  icon=$prefix/share/icons/hicolor/$dir/apps/$id.png
  size=${dir%@2}
  [ "$dir" != "$size" ] && size=$((${size%x*} * 2))x$((${size#*x} * 2))
  check "icon $dir/apps/$id.png is $size" [ "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "$size" ]
done

# The installed programs run from anywhere, in a private home.
mkdir -p "$tmp/home" "$tmp/elsewhere"
cd "$tmp/elsewhere" || exit 1
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/data" XDG_CACHE_HOME="$tmp/home/cache"
unset TESSELOG_DEBUG_SERVER
check "installed tesselog_invoke answers cmd_get_app_info" \
  grep -q '"name":"Tesselog"' <("$prefix/bin/tesselog_invoke" cmd_get_app_info)
# A workspace with one record of the catch-up runner's own fixture.
mkdir -p "$tmp/ws/2026/07"
cp "$here/../catchup/fixture/workspace/2026/07/2026-07-06-推广方案.md" "$tmp/ws/2026/07/"
check "installed catchup_runner plans a dry run" "$prefix/bin/catchup_runner" --root "$tmp/ws" --dry-run >/dev/null

log=$tmp/tesselog.log
"$prefix/bin/tesselog" >"$log" 2>&1 &
pid=$!
wid=""
for _ in $(seq 1 4800); do  # until the window shows (4 min at most on a loaded machine)
  wid=$(xdotool search --onlyvisible --name '^Tesselog$' 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
check "installed tesselog shows its window" [ -n "$wid" ]
check "its embedded page loaded" grep -q "main webview finished loading" "$log"
if [ -n "$wid" ]; then
  class=$(xprop -id "$wid" WM_CLASS)
  echo "window: $class"
  check "window class is the entry's StartupWMClass" [ "$class" = "WM_CLASS(STRING) = \"$id\", \"$id\"" ]
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=""
if [ "$failures" != 0 ]; then
  echo "---- tesselog output ----"
  cat "$log"
fi
[ "$failures" = 0 ]
