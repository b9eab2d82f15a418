#!/usr/bin/env bash
# The folder picker in the real window, under xvfb-run with openbox managing it:
#   folder_dialog.sh <tesselog binary> <output folder>
# A first run opens a workspace at <home>/projects/notes. A second run shows the
# welcome page; its "打开 / 新建工作区…" opens the picker, whose Open button
# (Alt+O) must choose the folder it opened in, <home>/projects, at once. A picker
# left on its empty "Recent" view has its Open button greyed out and chooses
# nothing. A screenshot of the picker is left in the output folder.
set -uo pipefail
bin=$1
out=$2
mkdir -p "$out"
log="$out/folder_dialog.log"
rm -f "$log"

wm=openbox
. "$(dirname "$0")/bridge_lib.sh"

if [ "$page_ready" = 1 ]; then
  mkdir -p "$home/projects/notes"
  http POST /control/open_workspace "{\"path\":\"$home/projects/notes\"}" >/dev/null
  state_until "\"root\":\"$home/projects/notes\"" >/dev/null
  check "first run opens the workspace" [ $? = 0 ]
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null

  "$bin" >>"$log" 2>&1 &
  pid=$!
  wait_page_ready
  check "second run shows the page" [ $? = 0 ]
  main=$(timeout 120 xdotool search --sync --onlyvisible --pid "$pid" | head -1)
  check "window found" [ -n "$main" ]
  state_until '"root":null' >/dev/null
  check "welcome page" [ $? = 0 ]
  # The welcome page's button, in the middle of the 1400 × 918 window, above the
  # list of one recent workspace.
  sleep 2  # let the page lay out the recent list (not a check)
  xdotool windowactivate --sync "$main" 2>/dev/null
  xdotool mousemove --window "$main" 700 504 click 1
  dialog=""
  for _ in $(seq 1 600); do
    dialog=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$main" | head -1)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  check "the folder picker opens" [ -n "$dialog" ]
  if [ -n "$dialog" ]; then
    sleep 2  # let the picker list its folder for the picture (not a check)
    import -window "$dialog" "$out/picker.png" 2>/dev/null
    xdotool windowactivate --sync "$dialog" 2>/dev/null
    xdotool key alt+o
    state_until "\"root\":\"$home/projects\"" >/dev/null
    check "Open chooses the folder holding the last workspace" [ $? = 0 ]
  fi
fi

finish
