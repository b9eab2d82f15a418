#!/usr/bin/env bash
# Builds the web UI (when present) and the release tree: build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache.sh
if [ -f ui/package.json ]; then
  (cd ui && npm run build)
fi
cmake --preset release "${ccache_args[@]}" >/dev/null
cmake --build --preset release -j "$(nproc)"
