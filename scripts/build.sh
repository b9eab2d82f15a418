#!/usr/bin/env bash
# Builds the web UI (when present) and the release tree: build/release.
#   scripts/build.sh          everything: the programs, every test and the benchmarks
#   scripts/build.sh --app    what scripts/run.sh needs and the install step takes: the
#                             page and the programs (tesselog, tesselog_invoke,
#                             catchup_runner), no tests or benchmarks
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
  # Every program the install rules install (packaging/install.cmake), so that
  # `cmake --install` works after scripts/run.sh alone; the desktop program when
  # the tree builds it (tests/install/app_build.sh checks the list).
  targets=(--target tesselog_invoke catchup_runner)
  if grep -q '^TESSELOG_BUILD_SHELL:BOOL=ON' build/release/CMakeCache.txt; then
    targets+=(tesselog)
  fi
fi
cmake --build --preset release -j "$(nproc)" "${targets[@]+"${targets[@]}"}"
