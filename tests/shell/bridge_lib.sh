# Shared by the real-window scripts that drive the product program through its
# debug bridge. Source it after setting `bin` and `log`; it starts the program with
# the debug server on, in a private home, on a port the system found free (so two
# runs on one machine never meet), and waits for the server and the page. With
# `wm=openbox` set, an openbox window manager is started first (its output in
# "$out/openbox.log") and stopped on exit.
# Defines: port, home, pid, failures, check, http, wait_page_ready, state_until,
# ready, page_ready, finish.
if [ "${wm:-}" = openbox ]; then
  openbox --sm-disable >"$out/openbox.log" 2>&1 &
  wm_pid=$!
fi
# A port the system hands out for port 0, free a moment ago (perl-base is on every
# Debian system).
port=$(perl -MIO::Socket::INET -e 'print IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1:0")->sockport')
if ! [[ $port =~ ^[0-9]+$ ]]; then
  echo "FAILED: no free port found"
  exit 1
fi

home=$(mktemp -d)
trap 'rm -rf "$home" 2>/dev/null; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
unset TESSELOG_DEBUG_SERVER  # it would decide first, and on the fixed port
mkdir -p "$home/ws" "$home/.tesselog"
printf '[debug]\nenable = true\nport = %s\n' "$port" >"$home/.tesselog/config.toml"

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
# wait_page_ready: until the page declares itself ready, which it does once its half
# of the bridge runs (4 min at most); fails at once when the program has ended.
wait_page_ready() {
  for _ in $(seq 1 2400); do
    [ "$(http GET /api/control/app/ready | tail -1)" = '{"ready":true}' ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
page_ready=0
[ "$ready" = 1 ] && wait_page_ready && page_ready=1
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

# finish: stops the program and answers whether every check passed, showing the
# program's output when one failed.
finish() {
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
  [ "$failures" = 0 ] || { echo "---- program output ----"; cat "$log"; }
  [ "$failures" = 0 ]
}
