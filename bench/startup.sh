#!/usr/bin/env bash
# Start-up of the console programs beside a baseline build, in the same run:
#   bench/startup.sh <baseline build dir> [<build dir>] [runs]
# (build dirs as build/release; the default is this checkout's build/release).
# Prints the machine's load, the shared libraries each program loads and the
# relocations the loader makes for it, and the medians of CPU time and peak
# memory of `tesselog_invoke cmd_get_app_info`, `tesselog_invoke --help` and
# `catchup_runner --help` (startup_timings).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
base=${1:?usage: bench/startup.sh <baseline build dir> [<build dir>] [runs]}
new=${2:-$here/build/release}
runs=${3:-20}
timer=$new/bench/startup_timings
[ -x "$timer" ] || { echo "build the startup_timings target first" >&2; exit 1; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data

echo "load: $(uptime)"
# Counts that do not swing with the load: shared libraries, and the relocations
# the dynamic loader makes before main (LD_DEBUG=statistics).
for dir in "$base" "$new"; do
  for prog in tesselog_invoke catchup_runner; do
    relocations=$(LD_DEBUG=statistics "$dir/src/$prog" --help 2>&1 >/dev/null |
      sed -n 's/.*final number of relocations: *//p' | head -1)
    echo "$dir/src/$prog: $(ldd "$dir/src/$prog" | wc -l) lines of ldd, $relocations relocations at start"
  done
done
args=()
for label_dir in "baseline:$base" "this:$new"; do
  label=${label_dir%%:*}; dir=${label_dir#*:}
  args+=(--case "$label invoke cmd_get_app_info" "$dir/src/tesselog_invoke" cmd_get_app_info)
  args+=(--case "$label invoke --help" "$dir/src/tesselog_invoke" --help)
  args+=(--case "$label catchup_runner --help" "$dir/src/catchup_runner" --help)
done
"$timer" --runs "$runs" "${args[@]}"
echo "load: $(uptime)"
