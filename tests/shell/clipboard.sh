#!/usr/bin/env bash
# 复制 on a failure toast in the real window, under xvfb-run with openbox managing it:
#   clipboard.sh <tesselog binary> <output folder>
# The page is asked to open a folder that does not exist; its failure toast shows
# the error cut to two lines. 复制 is pressed from the keyboard, as a user without
# a mouse would (Alt+T takes the focus to the toasts, Tab walks to the button);
# the system clipboard must then hold the whole error text, long path included,
# as another program reads it (xclip). A screenshot of the confirmation is left in
# the output folder.
set -uo pipefail
bin=$1
out=$2
mkdir -p "$out"
log="$out/clipboard.log"
rm -f "$log"

wm=openbox
. "$(dirname "$0")/bridge_lib.sh"

# What another program reads from the clipboard ("" while it holds no text).
clipboard() { timeout 10 xclip -selection clipboard -o 2>/dev/null; }

if [ "$page_ready" = 1 ]; then
  main=$(timeout 120 xdotool search --sync --onlyvisible --pid "$pid" | head -1)
  check "window found" [ -n "$main" ]
  state_until '"root":null' >/dev/null
  check "welcome page" [ $? = 0 ]
  # Long enough that the toast shows it cut short.
  missing="$home/no-such-folder/a-workspace-folder-that-was-moved-away-long-ago/notes"
  whole="打开工作区失败: 路径不存在: $missing"
  echo "copy me" | timeout 10 xclip -selection clipboard -i
  check "clipboard starts with other text" [ "$(clipboard)" = "copy me" ]
  http POST /control/open_workspace "{\"path\":\"$missing\"}" >/dev/null
  # The failure is logged whole (the page's log, action "toast") as its toast goes up.
  shown=0
  for _ in $(seq 1 600); do
    if grep -q "no-such-folder" <<<"$(http GET '/debug/logs?action=toast' | tail -1)"; then shown=1; break; fi
    sleep 0.1
  done
  check "the failure toast is up" [ "$shown" = 1 ]
  # Alt+T at once: with the focus on them the toasts stay (no time-out runs).
  xdotool windowactivate --sync "$main" 2>/dev/null
  xdotool key alt+t
  sleep 0.5  # the toasts take the focus (not a check)
  xdotool key Tab Tab Tab Return
  copied=""
  for _ in $(seq 1 300); do
    copied=$(clipboard)
    [ "$copied" = "$whole" ] && break
    sleep 0.1
  done
  echo "clipboard: $copied"
  check "复制 put the whole error text on the clipboard" [ "$copied" = "$whole" ]
  sleep 0.5  # the confirmation toast, for the picture (not a check)
  import -window "$main" "$out/copied.png" 2>/dev/null
fi

finish
