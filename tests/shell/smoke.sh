#!/usr/bin/env bash
# Smoke test of the real window, run under xvfb-run (1920x1080) by ctest:
#   smoke.sh <tesselog_smoke binary> <output folder> [broken-page]
# Checks that the window stays unmapped until the page has loaded, is then shown
# undecorated at 1400 x 918 in the centre of the screen, shows the welcome page
# once its recent list came through the bridge (read back from the page), and
# closes when the page answers a close request. Leaves smoke.log and smoke.png (a screenshot) in the output folder.
# With "broken-page" the program serves no files: the failed page's window must
# still be shown, and a close request must close it.
set -uo pipefail
bin=$1
out=$2
mode=${3:-}
mkdir -p "$out"
log="$out/smoke.log"
rm -f "$log" "$out/smoke.png"

# A private home: the log file and web data of the run stay out of the user's.
home=$(mktemp -d)
trap 'rm -rf "$home"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"

failures=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

wait_for_line() {  # wait_for_line <text>: until the program printed it or ended (4 min at most)
  for _ in $(seq 1 4800); do
    grep -q "$1" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

finish() {  # finish <what a clean exit means>: lets the program go on to close, waits and reports
  kill -USR1 "$pid" 2>/dev/null  # the checks are done: end the hold
  wait "$pid"
  local rc=$?
  pid=""
  check "$1, exit 0" [ "$rc" = 0 ]
  check "program reports success" grep -q "smoke: passed" "$log"
  echo "---- program output ----"
  cat "$log"
  echo "------------------------"
  [ "$failures" = 0 ]
  exit
}

if [ "$mode" = broken-page ]; then
  "$bin" --smoke-broken-page --smoke-hold-ms=60000 >"$log" 2>&1 &
  pid=$!
  wait_for_line "smoke: page failed to load"
  check "failure logged as an error" grep -q "\[ERROR\] main webview failed to load" "$log"
  check "window shown anyway" test -n "$(xdotool search --onlyvisible --name '^Tesselog$' 2>/dev/null)"
  finish "a close request closed it"
fi

# The program holds the answered page until the checks below are done (SIGUSR1),
# however long a loaded machine takes over them.
"$bin" --smoke-hold-ms=60000 >"$log" 2>&1 &
pid=$!

# Until the page has finished loading the window must not be visible.
visible_early=0
for _ in $(seq 1 4800); do
  if grep -q "main webview finished loading" "$log"; then break; fi
  if xdotool search --onlyvisible --name '^Tesselog$' >/dev/null 2>&1 &&
     ! grep -q "main webview finished loading" "$log"; then
    visible_early=1
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
check "window hidden until the page loaded" [ "$visible_early" = 0 ]
check "page finished loading" grep -q "main webview finished loading" "$log"

wait_for_line "smoke: page shows:"
check "page answered through the bridge" grep -q "smoke: page shows: .*打开 / 新建工作区…" "$log"

wid=$(xdotool search --onlyvisible --name '^Tesselog$' 2>/dev/null | head -1)
check "window is visible" [ -n "$wid" ]
if [ -n "$wid" ]; then
  info=$(xwininfo -id "$wid")
  width=$(sed -n 's/^ *Width: //p' <<<"$info")
  height=$(sed -n 's/^ *Height: //p' <<<"$info")
  x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
  echo "window: ${width}x${height} at ${x},${y}"
  check "size 1400 x 918" [ "$width" = 1400 -a "$height" = 918 ]
  check "centred on 1920 x 1080" [ "$x" = $(((1920 - 1400) / 2)) -a "$y" = $(((1080 - 918) / 2)) ]
  # Motif hints: flags 0x2 (decorations given) and decorations 0x0 (none).
  check "undecorated" grep -q "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0" <(xprop -id "$wid" _MOTIF_WM_HINTS)
  # The first frames after the answer may not be painted yet (a loaded machine
  # paints late): take screenshots until the window's area holds more than one
  # flat colour, for up to a minute.
  spread=0
  for _ in $(seq 120); do
    import -window root "$out/smoke.png" || break
    spread=$(convert "$out/smoke.png" -crop 1400x918+260+81 -colorspace gray -format '%[fx:standard_deviation]' info: 2>/dev/null)
    awk -v s="${spread:-0}" 'BEGIN { exit !(s > 0.01) }' && break
    sleep 0.5
  done
  echo "screenshot: $out/smoke.png, spread: $spread"
  check "screenshot shows the page" awk -v s="${spread:-0}" 'BEGIN { exit !(s > 0.01) }'
fi

finish "closed by the page after close-requested"
