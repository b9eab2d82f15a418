#!/usr/bin/env bash
# get_graph on the graph a catch-up of 100k documents leaves, beside its floor, in
# the same run, rounds interleaved:
#   floor            reading graph.json (floor_replay: one read into fresh memory)
#                    plus fetching a file of the answer's size from the same host
#                    (the answer's bytes written over its HTTP connection)
#   host             POST /invoke {"cmd":"get_graph"} to the browser tests' core host,
#                    until the whole reply has arrived (curl); the host's CPU time
#   host (baseline)  the same against a second build's host (BASELINE=<build dir>)
#   bridge           graph_reply_bench: the window's bridge, its reply to the page
#                    made, beside its own floor (read the file, write the answer's
#                    bytes into memory of their own)
#   bench/graph_reply_bench.sh [build-dir]     (default: build/release)
#   ROUNDS=5; BASELINE=<another build dir>; WORKSPACE=<a workspace with a graph>
#   (default: 100k documents of 8 categories, generated as catchup_runner_bench.sh
#   does, caught up by the build's catchup_runner)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
rounds=${ROUNDS:-5}
tmp=$(mktemp -d)
hosts=()
cleanup() {
  for pid in "${hosts[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

ws=${WORKSPACE:-}
if [ -z "$ws" ]; then
  ws=$tmp/ws
  eval "$(sed -n '/^generate() {/,/^}/p' "$here/catchup_runner_bench.sh")"
  generate "$ws" 100000 8
  "$build/src/catchup_runner" --root "$ws" >/dev/null 2>"$tmp/catchup.err" || { cat "$tmp/catchup.err" >&2; exit 1; }
fi
graph=$ws/.system/graph.json
[ -f "$graph" ] || { echo "no graph.json in $ws" >&2; exit 1; }
size=$(stat -c %s "$graph")

# A host serving $tmp/dist (a page of nothing, and the floor's file).
mkdir -p "$tmp/dist"
echo '<!doctype html>' >"$tmp/dist/index.html"
start_host() {  # build dir, name -> sets port_$name, token_$name, pid_$name
  "$1/tests/browser_host/browser_host" --dist "$tmp/dist" --port-file "$tmp/port-$2" >/dev/null 2>&1 &
  hosts+=($!)
  eval "pid_$2=$!"
  for _ in $(seq 100); do [ -s "$tmp/port-$2" ] && break; sleep 0.1; done
  eval "port_$2=$(sed -n 1p "$tmp/port-$2")"
  eval "token_$2=$(sed -n 2p "$tmp/port-$2")"
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
post() {  # port token -> seconds, bytes
  curl -s -o "$tmp/reply" -w '%{time_total} %{size_download}\n' -H "X-Tesselog-Token: $2" \
    -H 'Content-Type: application/json' --data "{\"cmd\":\"get_graph\",\"args\":{\"root\":\"$ws\"}}" \
    "http://127.0.0.1:$1/invoke"
}

start_host "$build" new
[ -n "${BASELINE:-}" ] && start_host "$(cd "$BASELINE" && pwd)" old
read -r _ reply_size < <(post "$port_new" "$token_new")
head -c 11 "$tmp/reply" | grep -q '{"ok":true' || { echo "get_graph failed: $(head -c 300 "$tmp/reply")" >&2; exit 1; }
cp "$tmp/reply" "$tmp/reply-new"
if [ -n "${BASELINE:-}" ]; then
  post "$port_old" "$token_old" >/dev/null
  cmp -s "$tmp/reply" "$tmp/reply-new" || echo "note: the baseline's answer differs from this build's" >&2
fi
head -c "$reply_size" /dev/zero | tr '\0' 'x' >"$tmp/dist/answer.bin"
printf 'M %s\no 3 0 %s\nr 3 %s\nc 3\n' "$size" "$graph" "$size" >"$tmp/read.txt"

hz=$(getconf CLK_TCK)
: >"$tmp/floor"; : >"$tmp/new"; : >"$tmp/new_cpu"; : >"$tmp/old"; : >"$tmp/old_cpu"
for ((r = 0; r < rounds; r++)); do
  t0=$(date +%s.%N); "$build/bench/floor_replay" "$tmp/read.txt"; t1=$(date +%s.%N)
  fetch=$(curl -s -o /dev/null -w '%{time_total}' -H "X-Tesselog-Token: $token_new" "http://127.0.0.1:$port_new/answer.bin")
  echo "$t1 - $t0 + $fetch" | bc -l >>"$tmp/floor"
  for side in new old; do
    [ "$side" = old ] && [ -z "${BASELINE:-}" ] && continue
    eval "port=\$port_$side token=\$token_$side pid=\$pid_$side"
    c0=$(cpu_ticks "$pid"); read -r secs _ < <(post "$port" "$token"); c1=$(cpu_ticks "$pid")
    echo "$secs" >>"$tmp/$side"
    echo "($c1 - $c0) / $hz" | bc -l >>"$tmp/${side}_cpu"
  done
done
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
floor=$(median <"$tmp/floor")
printf 'graph.json %.1f MB, answer %.1f MB, %d rounds, load %s\n\n' "$(echo "$size / 1000000" | bc -l)" \
  "$(echo "$reply_size / 1000000" | bc -l)" "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '| path | median s | host CPU s | ratio to floor |\n|---|---:|---:|---:|\n'
printf '| floor (read graph.json + fetch the answer'"'"'s bytes) | %.3f | | 1.0 |\n' "$floor"
for side in new old; do
  [ -s "$tmp/$side" ] || continue
  t=$(median <"$tmp/$side")
  label=$([ "$side" = new ] && echo "test host, get_graph" || echo "test host, get_graph (baseline)")
  printf '| %s | %.3f | %.3f | %.1f |\n' "$label" "$t" "$(median <"$tmp/${side}_cpu")" "$(echo "$t / $floor" | bc -l)"
done
echo
if [ -x "$build/bench/graph_reply_bench" ]; then
  TESSELOG_BENCH_GRAPH_ROOT=$ws "$build/bench/graph_reply_bench" --benchmark_repetitions="$rounds" \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'median|^Benchmark|^---'
fi
