#!/usr/bin/env bash
# Installs everything the project needs on Debian 12. Idempotent: installs only
# the packages that are missing, and runs `npm ci` for the web UI.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

APT_PKGS=(
  cmake g++ make pkg-config git ca-certificates
  nlohmann-json3-dev libtomlplusplus-dev libcpp-httplib-dev libcurl4-openssl-dev
  libspdlog-dev libbrotli-dev uuid-dev libicu-dev libhowardhinnant-date-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth libgl1-mesa-dri libegl-mesa0 fonts-dejavu-core fonts-noto-cjk imagemagick x11-apps xdotool
  chromium nodejs npm openssl
)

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
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f ui/package-lock.json ]; then
  node -e 'const [a,b]=process.versions.node.split(".").map(Number); if(a<20||(a===20&&b<19)){console.error("setup: the web UI needs node >= 20.19");process.exit(1)}'
  if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
    for i in 1 2 3; do  # a registry fetch can stall: bound it and retry
      (cd ui && timeout 600 npm ci --no-audit --no-fund --fetch-timeout=60000 --fetch-retries=4) && break
      [ "$i" = 3 ] && { echo "setup: npm ci failed" >&2; exit 1; }
      echo "setup: npm ci failed, retrying ($i)" >&2
    done
  fi
fi
# Tests only: an outside OpenAI-compatible mock server for the AI client's tests.
if [ -f tests/llm_mock/package-lock.json ]; then
  if [ ! -d tests/llm_mock/node_modules ] || [ tests/llm_mock/package-lock.json -nt tests/llm_mock/node_modules/.package-lock.json ]; then
    for i in 1 2 3; do
      (cd tests/llm_mock && timeout 300 npm ci --no-audit --no-fund --fetch-timeout=60000 --fetch-retries=4) && break
      [ "$i" = 3 ] && { echo "setup: npm ci (tests/llm_mock) failed" >&2; exit 1; }
      echo "setup: npm ci (tests/llm_mock) failed, retrying ($i)" >&2
    done
  fi
fi
echo "setup: done"
