#!/usr/bin/env bash
# Installs what the project needs on Debian 12. Idempotent: installs only the
# packages that are missing, and runs `npm ci` for the web UI.
#   scripts/setup.sh         everything: the build, the program and every test's tools
#   scripts/setup.sh --app   only what building and running the program needs
#                            (scripts/run.sh): no browser, window manager or mock server
#   scripts/setup.sh --unit  only what building the unit test programs and running
#                            them and the page's unit tests needs (scripts/test.sh
#                            --quick): --app without the virtual screen and the fonts
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
mode=all
case "${1:-}" in
  --app) mode=app ;;
  --unit) mode=unit ;;
  "") ;;
  *) echo "usage: scripts/setup.sh [--app | --unit]" >&2; exit 2 ;;
esac

# Each package is here for a script or a test that uses it.
BUILD_PKGS=(
  # the build (the configure also reads the test and benchmark libraries)
  cmake g++ make ninja-build pkg-config ca-certificates
  # the linker (the build falls back to GNU ld without it)
  lld
  nlohmann-json3-dev libtomlplusplus-dev libcpp-httplib-dev libcurl4-openssl-dev libssl-dev
  libspdlog-dev libbrotli-dev uuid-dev libicu-dev libsimdjson-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # compiled objects kept between runs (scripts/ccache.sh)
  ccache
  # the zone rules (also for the tests that run in other time zones)
  tzdata
  # the web UI's build and its unit tests
  nodejs npm
)
WINDOW_PKGS=(
  # the window, on a virtual screen where there is no display, and its page's fonts (Chinese text)
  xvfb xauth libgl1-mesa-dri libegl-mesa0 fonts-dejavu-core fonts-noto-cjk
)
TEST_PKGS=(
  # the window's tests (tests/shell/*.sh): screenshots, window lookups, a window manager,
  # and the clipboard read back after the page's 复制
  imagemagick x11-utils xdotool openbox xclip
  # the page's browser tests (tests/browser_host, ui/e2e) in Debian's Chromium
  chromium
  # the install and package tests (tests/install): the desktop entry's check, and
  # dpkg-shlibdeps for the package's dependencies (cpack -G DEB)
  desktop-file-utils dpkg-dev
  # the command benchmark's floors: each command's own calls, recorded once (bench/command_timings.cpp)
  strace
)
APT_PKGS=("${BUILD_PKGS[@]}")
[ "$mode" = unit ] || APT_PKGS+=("${WINDOW_PKGS[@]}")
[ "$mode" != all ] || APT_PKGS+=("${TEST_PKGS[@]}")

missing=()
for p in "${APT_PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node may come from outside Debian (an image's own install): then skip Debian's.
if command -v node >/dev/null && command -v npm >/dev/null; then
  tmp=(); for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || tmp+=("$p"); done
  missing=("${tmp[@]+"${tmp[@]}"}")
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=()
  if [ "$(id -u)" != 0 ]; then
    # Never wait for a password nobody is there to type.
    if ! sudo -n true 2>/dev/null; then
      echo "setup: these packages are missing: ${missing[*]}" >&2
      echo "setup: installing them needs root; run this script as root or with password-less sudo," >&2
      echo "setup: or install them yourself: sudo apt-get install ${missing[*]}" >&2
      exit 1
    fi
    SUDO=(sudo -n)
  fi
  # Wait for another apt or dpkg to finish instead of failing on its lock, and
  # try a failed download again.
  APT=("${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=600 -o Acquire::Retries=3)
  for i in 1 2 3; do
    "${APT[@]}" update -qq && "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}" && break
    [ "$i" = 3 ] && { echo "setup: apt-get failed" >&2; exit 1; }
    echo "setup: apt-get failed, retrying ($i)" >&2
    sleep 10
  done
fi

# The web UI needs node >= 20.19. An older one (Debian 12's nodejs is 18.x) gets a
# Node 20 build beside it from the npm registry's node-linux-<arch> package, in the
# user's cache; scripts/node.sh puts it first on PATH for every script.
source scripts/node.sh
if ! tesselog_node_ok; then
  echo "setup: node $(node --version 2>/dev/null || echo "(none)") is older than the web UI needs (20.19);" \
    "installing Node $tesselog_node_version into $tesselog_node_home"
  package=node-linux-$(uname -m | sed 's/x86_64/x64/; s/aarch64/arm64/')@$tesselog_node_version
  for i in 1 2 3; do
    mkdir -p "$tesselog_node_home" &&
      timeout 600 npm install --prefix "$tesselog_node_home" --no-save --no-audit --no-fund --ignore-scripts \
        --fetch-timeout=60000 --fetch-retries=4 "$package" && break
    [ "$i" = 3 ] && { echo "setup: installing $package failed" >&2; exit 1; }
    echo "setup: installing $package failed, retrying ($i)" >&2
  done
  source scripts/node.sh
  tesselog_node_ok || { echo "setup: the web UI needs node >= 20.19 (tried $tesselog_node_bin)" >&2; exit 1; }
  echo "setup: using $(command -v node) ($(node --version))"
fi

# The native builds the page's build loads (the bundler, the CSS compiler, tailwind's
# scanner). `npm ci` run by hand under an older Node can leave one out (their
# packages ask for Node >= 20), and the build then fails on a missing binding: such
# a node_modules is installed again under the Node chosen above.
ui_natives_load() {
  (cd ui && node --input-type=module -e \
    "for (const m of ['rolldown', 'lightningcss', '@tailwindcss/oxide']) await import(m)") >/dev/null 2>&1
}
if [ -f ui/package-lock.json ]; then
  if [ -d ui/node_modules ] && ! [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ] && ! ui_natives_load; then
    echo "setup: ui/node_modules lacks a native package the build needs (npm ci run under another Node?);" \
      "installing it again with node $(node --version)"
    rm -rf ui/node_modules
  fi
  if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
    for i in 1 2 3; do  # a registry fetch can stall: bound it and retry
      (cd ui && timeout 600 npm ci --no-audit --no-fund --fetch-timeout=60000 --fetch-retries=4) && break
      [ "$i" = 3 ] && { echo "setup: npm ci failed" >&2; exit 1; }
      echo "setup: npm ci failed, retrying ($i)" >&2
    done
  fi
fi
# Tests only: an outside OpenAI-compatible mock server for the AI client's tests.
if [ "$mode" = all ] && [ -f tests/llm_mock/package-lock.json ]; then
  if [ ! -d tests/llm_mock/node_modules ] || [ tests/llm_mock/package-lock.json -nt tests/llm_mock/node_modules/.package-lock.json ]; then
    for i in 1 2 3; do
      (cd tests/llm_mock && timeout 300 npm ci --no-audit --no-fund --fetch-timeout=60000 --fetch-retries=4) && break
      [ "$i" = 3 ] && { echo "setup: npm ci (tests/llm_mock) failed" >&2; exit 1; }
      echo "setup: npm ci (tests/llm_mock) failed, retrying ($i)" >&2
    done
  fi
fi
echo "setup: done"
