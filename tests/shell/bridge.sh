#!/usr/bin/env bash
# The real window driven through the debug bridge, run under xvfb-run by ctest:
#   bridge.sh <tesselog binary> <output folder>
# Starts the product program with the debug server switched on in a private home (the
# global configuration file's [debug] table, on a port the system found free, so two
# runs on one machine never meet), waits for the server and for the page to
# declare itself ready, queues instructions for the page and reads the page state
# back until the page has carried them out, runs a data route on a temporary
# workspace, and checks that a foreign web page is refused.
# Leaves bridge.log (the program's output) in the output folder.
set -uo pipefail
bin=$1
out=$2
mkdir -p "$out"
log="$out/bridge.log"
rm -f "$log"
. "$(dirname "$0")/bridge_lib.sh"

check "listening line logged" grep -q "Debug API server listening on http://127.0.0.1:$port" "$log"

if [ "$page_ready" = 1 ]; then
  state=$(http GET /debug/state | tail -1)
  echo "page state: $state"
  # The page state reports the default port whatever the server listens on.
  check "page state read back" grep -q '"app":"tesselog","debugPort":9881' <<<"$state"
  check "page pushed its snapshot" grep -q '"activePage":"record"' <<<"$state"
  check "instruction queued" [ "$(http POST /debug/inject_workspace "{\"root\":\"$home/ws\",\"name\":\"ws\"}" | tail -1)" = '{"queued":true}' ]
  check "instruction queued" [ "$(http POST /control/set_view '{"view":"graph"}' | tail -1)" = '{"queued":true}' ]
  state=$(state_until '"activePage":"graph"')
  found=$?
  echo "page state: $state"
  check "page carried out the queued view change" [ "$found" = 0 ]
  check "page carried out the injected workspace" grep -q "\"root\":\"$home/ws\"" <<<"$state"
  check "queue drained" [ "$(http GET /debug/pending-commands-count | tail -1)" = '{"count":0}' ]
  check "calendar instruction queued" [ "$(http POST /control/select_calendar_day '{"day":"2026-01-02"}' | tail -1)" = '{"queued":true}' ]
  logged=0
  for _ in $(seq 1 600); do
    if grep -q '"action":"select_calendar_day"' <<<"$(http GET '/debug/logs?action=select_calendar_day' | tail -1)"; then logged=1; break; fi
    sleep 0.1
  done
  check "page's log entry read back" [ "$logged" = 1 ]
  graph=$(http POST /data/graph/get "{\"root\":\"$home/ws\"}")
  check "data route on a temporary workspace" grep -q '^HTTP/1.1 200 OK' <<<"$graph"
  check "foreign page refused" grep -q '^HTTP/1.1 403' <(http POST /control/app/exit '' 'Origin: https://evil.example')
  check "window still open" kill -0 "$pid"

  # Eight clients keep requesting while the page is asked to quit: the program
  # ends cleanly (its debug connections are ended before anything they use).
  clients=()
  for i in $(seq 1 8); do
    ( while kill -0 "$pid" 2>/dev/null; do
        http GET /debug/state >/dev/null 2>&1 || sleep 0.05
        http POST /control/set_view '{"view":"diary"}' >/dev/null 2>&1 || sleep 0.05
      done ) &
    clients+=($!)
  done
  sleep 1
  check "exit queued" grep -q '^HTTP/1.1 200 OK' <(http POST /control/app/exit '')
  exited=0
  for _ in $(seq 1 300); do  # 30 s at most
    if ! kill -0 "$pid" 2>/dev/null; then exited=1; break; fi
    sleep 0.1
  done
  check "program ended after the exit route" [ "$exited" = 1 ]
  if [ "$exited" = 1 ]; then
    wait "$pid"
    status=$?
    check "program ended cleanly with clients connected (status $status)" [ "$status" = 0 ]
    pid=""
  fi
  for c in "${clients[@]}"; do kill "$c" 2>/dev/null; wait "$c" 2>/dev/null; done
fi

[ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
pid=""
echo "---- program output ----"
cat "$log"
echo "------------------------"
[ "$failures" = 0 ]
