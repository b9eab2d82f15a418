#!/usr/bin/env bash
# Builds the web UI (when present) and the release tree: build/release.
#   scripts/build.sh          everything: the programs, every test and the benchmarks
#   scripts/build.sh --app    only what scripts/run.sh starts: the page and the program
# TESSELOG_REQUIRE_TEST_TOOLS=1 (or CI=true) makes every test group's tools required.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache.sh
source scripts/node.sh  # a Node the web UI can use first on PATH
if [ -f ui/package.json ]; then
  (cd ui && npm run build)
fi
require=()
if [ "${TESSELOG_REQUIRE_TEST_TOOLS:-}" = 1 ] || [ "${CI:-}" = true ]; then
  require=(-DTESSELOG_REQUIRE_TEST_TOOLS=ON)
fi
cmake --preset release "${ccache_args[@]}" "${require[@]+"${require[@]}"}" >/dev/null
targets=()
if [ "${1:-}" = --app ]; then
  # The desktop program when the tree builds it, else the headless runner.
  if grep -q '^TESSELOG_BUILD_SHELL:BOOL=ON' build/release/CMakeCache.txt; then
    targets=(--target tesselog)
  else
    targets=(--target tesselog_invoke)
  fi
fi
cmake --build --preset release -j "$(nproc)" "${targets[@]+"${targets[@]}"}"
