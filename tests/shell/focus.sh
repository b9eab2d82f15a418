#!/usr/bin/env bash
# Focus mode in the real window, under xvfb-run with openbox managing it:
#   focus.sh <tesselog binary> <output folder>
# Opens a workspace through the debug bridge, moves the window off centre, presses
# the title bar's focus-mode button, checks that the window becomes the 375 × 667
# panel in the middle of the 1920 × 1080 screen, leaves with Escape and checks that
# the window is 1400 × 918 again at its old place. Then the same from a maximised
# window: the panel is centred, leaving maximises the window again, and restoring it
# afterwards gives the 1400 × 918 frame from before. Screenshots of both states are
# left in the output folder.
set -uo pipefail
bin=$1
out=$2
mkdir -p "$out"
log="$out/focus.log"
rm -f "$log"

wm=openbox
. "$(dirname "$0")/bridge_lib.sh"

# geometry: "X Y W H" of the program's window
geometry() {
  local g
  g=$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null) || return 1
  eval "$g"
  echo "$X $Y $WIDTH $HEIGHT"
}
# geometry_until <grep -E pattern>: polls the geometry until it matches (2 min at most)
geometry_until() {
  local g=""
  for _ in $(seq 1 1200); do
    g=$(geometry)
    if grep -Eq "$1" <<<"$g"; then echo "$g"; return 0; fi
    sleep 0.1
  done
  echo "$g"
  return 1
}

# shot <file>: a screenshot of the window once it is painted (10 s at most): a
# freshly resized web view is blank for a moment.
shot() {
  for _ in $(seq 1 50); do
    import -window "$wid" "$1" 2>/dev/null
    [ "$(/usr/bin/convert "$1" -format %k info: 2>/dev/null || echo 0)" -gt 20 ] && return 0
    sleep 0.2
  done
  return 0
}

if [ "$page_ready" = 1 ]; then
  mkdir -p "$home/ws"
  http POST /debug/inject_workspace "{\"root\":\"$home/ws\",\"name\":\"ws\"}" >/dev/null
  state_until "\"root\":\"$home/ws\"" >/dev/null
  check "workspace open" [ $? = 0 ]
  wid=$(timeout 120 xdotool search --sync --onlyvisible --pid "$pid" | head -1)
  check "window found" [ -n "$wid" ]
  before=$(geometry_until ' 1400 918$')
  check "window starts at 1400 × 918 ($before)" [ $? = 0 ]
  # Off centre, so that a panel centred on the old size shows.
  xdotool windowmove --sync "$wid" 100 100 2>/dev/null
  before=$(geometry_until '^100 100 1400 918$')
  check "window moved to (100, 100) ($before)" [ $? = 0 ]
  # click_button <window width> <n>: the title bar's n-th 44-pixel button from the
  # right (1 closes, 2 maximises or restores, 6 enters focus mode).
  click_button() {
    xdotool windowactivate --sync "$wid" 2>/dev/null
    xdotool mousemove --window "$wid" $(($1 - ($2 - 1) * 44 - 22)) 18 click 1
  }
  centred='^772 206 375 667$'  # (1920 - 375) / 2, (1080 - 667) / 2
  click_button 1400 6
  small=$(geometry_until "$centred")
  check "focus mode shrinks the window to 375 × 667 in the screen's centre ($small)" [ $? = 0 ]
  sleep 2  # let the resized page repaint for the picture (not a check)
  shot "$out/focus.png"
  xdotool windowactivate --sync "$wid" 2>/dev/null
  xdotool key Escape
  back=$(geometry_until '^100 100 1400 918$')
  check "leaving restores 1400 × 918 at (100, 100) ($back)" [ $? = 0 ]
  shot "$out/after.png"

  click_button 1400 2
  max=$(geometry_until '^0 0 1920 1080$')
  check "the title bar maximises the window ($max)" [ $? = 0 ]
  click_button 1920 6
  small=$(geometry_until "$centred")
  check "focus mode from a maximised window is centred too ($small)" [ $? = 0 ]
  xdotool windowactivate --sync "$wid" 2>/dev/null
  xdotool key Escape
  max=$(geometry_until '^0 0 1920 1080$')
  check "leaving maximises the window again ($max)" [ $? = 0 ]
  click_button 1920 2
  back=$(geometry_until '^100 100 1400 918$')
  check "restoring it afterwards gives the frame from before focus mode ($back)" [ $? = 0 ]
fi

finish
