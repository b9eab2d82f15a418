#!/usr/bin/env bash
# Builds the release tree and runs the command benchmark (bench/command_timings.cpp)
# on generated workspaces of 1k, 10k and 100k records. Options go to the program:
#   scripts/bench.sh --sizes 1000,10000 --rounds 3 --dir /tmp/tesselog-bench
# (--invoke PATH measures another build's tesselog_invoke.)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache.sh
cmake --preset release "${ccache_args[@]}" >/dev/null
cmake --build --preset release -j "${JOBS:-3}" --target tesselog_bench tesselog_invoke
exec build/release/bench/tesselog_bench "$@"
