#!/usr/bin/env bash
# The real window driven through the debug bridge, run under xvfb-run by ctest:
#   bridge.sh <tesselog binary> <output folder>
# Starts the product program with the debug server switched on (TESSELOG_DEBUG_SERVER=1,
# which listens on 9881) in a private home, waits for the server and for the page to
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
port=9881

home=$(mktemp -d)
trap 'rm -rf "$home"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" TESSELOG_DEBUG_SERVER=1
mkdir -p "$home/ws"

failures=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# http <method> <path> [body] [extra header line]: prints the reply's status line and
# body; bash's own /dev/tcp, so no client program is needed. ASCII bodies only.
http() {
  local body=${3:-} extra=${4:-}
  { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null || return 1
  printf '%s %s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\n%sContent-Length: %d\r\n\r\n%s' \
    "$1" "$2" "$port" "${extra:+$extra$'\r\n'}" "${#body}" "$body" >&3
  local reply
  reply=$(timeout 60 cat <&3)
  exec 3<&-
  printf '%s\n' "$(head -1 <<<"$reply" | tr -d '\r')"
  printf '%s\n' "${reply##*$'\r\n\r\n'}"
}

# The port must be free before the program starts, or the test cannot tell whose
# server answers.
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "FAILED: port $port is already in use"
  exit 1
fi

"$bin" >"$log" 2>&1 &
pid=$!

ready=0
for _ in $(seq 1 2400); do  # 4 min at most
  if [ "$(http GET /health | tail -1)" = '{"status":"ok"}' ]; then ready=1; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
check "debug server answers /health" [ "$ready" = 1 ]
# The page declares itself ready once its half of the bridge runs.
page_ready=0
if [ "$ready" = 1 ]; then
  for _ in $(seq 1 2400); do  # 4 min at most
    if [ "$(http GET /api/control/app/ready | tail -1)" = '{"ready":true}' ]; then page_ready=1; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
fi
check "page declares itself ready" [ "$page_ready" = 1 ]

# state_until <grep -E pattern>: reads the page state until it matches (a minute at most);
# the page drains the queue every 500 ms.
state_until() {
  local s
  for _ in $(seq 1 600); do
    s=$(http GET /debug/state | tail -1)
    if grep -Eq "$1" <<<"$s"; then printf '%s\n' "$s"; return 0; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  printf '%s\n' "$s"
  return 1
}
check "listening line logged" grep -q "Debug API server listening on http://127.0.0.1:$port" "$log"

if [ "$page_ready" = 1 ]; then
  state=$(http GET /debug/state | tail -1)
  echo "page state: $state"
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
fi

kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=""
echo "---- program output ----"
cat "$log"
echo "------------------------"
[ "$failures" = 0 ]
