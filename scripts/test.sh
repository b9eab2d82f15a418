#!/usr/bin/env bash
# Sets up, builds with warnings as errors and runs every test: the release tree,
# the core again under AddressSanitizer + UBSan, and the web UI tests.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
# No source folder includes one above it in the layer order.
scripts/check_layers.sh || exit 1
jobs=$(nproc)
summary=$(mktemp)
status=0

run_ctest() {  # $1 = preset
  local log; log=$(mktemp)
  ctest --preset "$1" -j "$jobs" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  grep -E '^[0-9]+% tests passed' "$log" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+)/\1 \2/' >> "$summary"
  [ "$rc" = 0 ] || status=1
}

scripts/build.sh || exit 1
run_ctest release

# The command benchmark, once at 1k records and one round, so it cannot rot.
build/release/bench/tesselog_bench --sizes 1000 --rounds 1 --quiet || { echo "bench: failed"; status=1; }

# The web UI's unit tests (vitest); their counts join the summary.
if [ -f ui/package.json ]; then
  report=$(mktemp)
  (cd ui && timeout 600 npx vitest run --reporter=default --reporter=json --outputFile="$report") || status=1
  node -e 'const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
           console.log(r.numFailedTests, r.numTotalTests)' "$report" >> "$summary" || status=1
fi

cmake --preset asan >/dev/null || exit 1
cmake --build --preset asan -j "$jobs" || exit 1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest asan

failed=0; total=0
while read -r f t; do failed=$((failed + f)); total=$((total + t)); done < "$summary"
echo "$((total - failed)) passed, $failed failed"
exit $status
