#!/usr/bin/env bash
# Sets up, builds and starts the application. It builds only the page and the
# programs (those the install step installs); scripts/test.sh builds the tests and
# the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --app  # what the program needs, not the tests' tools
echo "run: building the page and the programs only (scripts/test.sh builds the tests and the benchmarks)"
scripts/build.sh --app
if [ -x build/release/src/shell/tesselog ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display found; starting tesselog under xvfb-run on a virtual screen (stop it with Ctrl+C)"
    exec xvfb-run -a -s "-screen 0 1600x1000x24" build/release/src/shell/tesselog "$@"
  fi
  exec build/release/src/shell/tesselog "$@"
fi
# Built without the desktop program (TESSELOG_BUILD_SHELL=OFF): run one command headless.
exec build/release/src/tesselog_invoke cmd_get_app_info
